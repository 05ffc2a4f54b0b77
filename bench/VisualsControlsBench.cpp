// The VFX tab open on the lines while a show plays: one live-value publication applied to the
// tab, its markers moved and the moved sliders painted (target: under 2 ms), with the default
// routes and with every knob pushed. The controller's frame step that publishes is measured
// alone beside it; the difference is the tab's share.
#include "PlayingVisuals.h"
#include "app/visuals/LineSlider.h"
#include "app/visuals/VisualsControls.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>

namespace {

// Counts the knob sliders painted, so the figure shows that the markers really moved.
class SliderPaints : public QObject {
public:
    long count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<LineSlider*>(watched)) ++count;
        return false;
    }
};

enum class Tab { closed, open, everyKnobPushed };

// One lines frame a fifteenth of a second after the last, so each one publishes its live
// values, with the events it leaves (the tab's paint) handled. With every knob pushed by the
// kick, every marker moves in every publication: the tab's worst case.
void publication(benchmark::State& state, Tab shown) {
    PlayingController playing;
    if (!playing.controller->nowPlaying()) state.SkipWithError("the feed did not arrive");
    playing.controller->setEffect(VisualsEffect::lines);
    if (shown == Tab::everyKnobPushed) {
        LineSettings settings = playing.controller->lineSettings();
        settings.routes.clear();
        for (const LineTarget target : LineTarget::allCases) settings.routes.emplace_back(RouteSource::kick, target, RouteMotion::push);
        playing.controller->setLineSettings(settings);
    }
    std::unique_ptr<VisualsControls> tab;
    if (shown != Tab::closed) {
        tab = std::make_unique<VisualsControls>(*playing.controller);
        tab->show();
        tab->settle();
    }
    QCoreApplication::processEvents();
    SliderPaints paints;
    QCoreApplication::instance()->installEventFilter(&paints);
    for (auto _ : state) {
        playing.now += VisualsController::livePublishInterval + 0.001;
        playing.controller->currentLineFrame();
        QCoreApplication::processEvents();
    }
    QCoreApplication::instance()->removeEventFilter(&paints);
    state.counters["slider paints"] = benchmark::Counter(double(paints.count), benchmark::Counter::kAvgIterations);
    if (!playing.controller->live()) state.SkipWithError("no live values were published");
}
BENCHMARK_CAPTURE(publication, tabClosed, Tab::closed)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(publication, tabOpen, Tab::open)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(publication, tabOpenEveryKnobPushed, Tab::everyKnobPushed)->Unit(benchmark::kMicrosecond);

}  // namespace
