// A scroll-wheel gesture over the tempo control on a 200-entry set, per notch: the wheel event
// delivered to the window, turned into a step by the control's window filter, the document's
// tempo change joined to the open "Change Tempo" step, the set re-planned at the new tempo and
// the read-out refreshed, on the offscreen platform. Notches come 50 ms apart, so the whole run
// is one continuing gesture; it alternates direction to stay inside the tempo limits. Target:
// a notch well under one display frame (16 ms).
#include "app/document/SetDocument.h"
#include "app/inspector/TempoControl.h"
#include "AnalysedSet.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QUndoGroup>
#include <QUndoStack>
#include <QWheelEvent>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t entryCount = 200;

void tempoNotch(benchmark::State& state) {
    application();
    AnalysedSet set(entryCount);
    SetDocument& document = *set.document;
    QUndoGroup group;
    document.setUndoGroup(&group);
    document.setTempo(std::optional<double>(124));

    QWidget window;
    auto* control = new TempoControl(document, &window);
    window.resize(120, 160);
    window.show();
    const QPointF at = control->mapTo(&window, QPointF(control->rect().center()));
    quint64 millis = 1000;
    int notch = 0;
    for (auto _ : state) {
        const int angle = (notch++ / 4) % 2 == 0 ? 120 : -120;
        QWheelEvent event(at, window.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        event.setTimestamp(millis += 50);
        QCoreApplication::sendEvent(window.windowHandle(), &event);
        benchmark::DoNotOptimize(control->readout());
    }
    state.counters["undoSteps"] = document.undoStack() ? document.undoStack()->count() : 0;
}
BENCHMARK(tempoNotch)->Unit(benchmark::kMillisecond);

}  // namespace
