// The VFX tab open on the lines while a show plays: one live-value publication applied to the
// tab, its markers moved and the tab painted (target: under 2 ms). The controller's frame step
// that publishes is measured alone beside it; the difference is the tab's share.
#include "PlayingVisuals.h"
#include "app/visuals/VisualsControls.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// One lines frame a fifteenth of a second after the last, so each one publishes its live
// values, with the events it leaves (the tab's paint) handled.
void publication(benchmark::State& state, bool tabOpen) {
    PlayingController playing;
    if (!playing.controller->nowPlaying()) state.SkipWithError("the feed did not arrive");
    playing.controller->setEffect(VisualsEffect::lines);
    std::unique_ptr<VisualsControls> tab;
    if (tabOpen) {
        tab = std::make_unique<VisualsControls>(*playing.controller);
        tab->show();
        tab->settle();
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        playing.now += VisualsController::livePublishInterval + 0.001;
        playing.controller->currentLineFrame();
        QCoreApplication::processEvents();
    }
    if (!playing.controller->live()) state.SkipWithError("no live values were published");
}
BENCHMARK_CAPTURE(publication, tabClosed, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(publication, tabOpen, true)->Unit(benchmark::kMicrosecond);

}  // namespace
