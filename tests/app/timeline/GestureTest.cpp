#include "SetHost.h"

#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace CanvasFixture;

TEST(Probe, Layout) {
    TestCanvas canvas;
    canvas.resize(800, 200);
    SetHost host(canvas, {{32, 0}, {32, 8}, {32, 8}});
    for (const TimelineClip& c : canvas.clips()) {
        std::cout << c.placed.startBar << " " << c.placed.cueInBar << " " << c.placed.cueOutBar << " ov " << c.placed.overlapBars
                  << " fi " << c.placed.fadeInBars << " fo " << c.placed.fadeOutBars << " bass " << c.placed.bassSwapBar.value_or(-1) << " bd " << c.barDuration << "\n";
    }
}
