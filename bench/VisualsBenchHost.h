#pragma once

#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsHost.h"
#include "app/visuals/VisualsRenderer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLFunctions_4_3_Core>

#include <chrono>
#include <optional>
#include <string>

// The visuals' context on the display's platform, made once for the whole program. Neither it
// nor the application is destroyed: Qt's per-thread context storage is gone by the time static
// objects are, and tearing down an OpenGL application then crashes.
inline VisualsHost& visualsBenchHost() {
    static VisualsHost* made = [] {
        static int argc = 1;
        static char name[] = "ravelmint-bench";
        static char* argv[] = {name, nullptr};
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        new QGuiApplication(argc, argv);
        return VisualsHost::make().release();
    }();
    made->makeCurrent();
    return *made;
}

// Draws frames of `renderer` at `size`, 60 a second, each waited for, and times each from its
// first command to its end after three that warm up (targets made, framing measured). `refused`
// may then give a reason not to time the renderer as it is.
template <class Refused>
void timeVisualsFrames(benchmark::State& state, VisualsRenderer& renderer, QSize size, Refused refused) {
    using Clock = std::chrono::steady_clock;
    VisualsHost& visuals = visualsBenchHost();
    QOpenGLFunctions_4_3_Core& gl = visuals.gl();
    VisualsDrawable drawable;
    double now = 5000;
    const auto drawFrame = [&] {
        now += 1.0 / 60;
        drawable.prepare(gl, size);
        renderer.draw(visuals, drawable, now);
        drawable.finish(gl);
        gl.glFinish();
    };
    for (int i = 0; i < 3; ++i) drawFrame();
    if (const std::optional<std::string> reason = refused()) {
        state.SkipWithError(reason->c_str());
    } else {
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            drawFrame();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    drawable.release(gl);
}
