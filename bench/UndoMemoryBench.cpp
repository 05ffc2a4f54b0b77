// What editing a big set costs in memory: a set document of 400 analysed six-minute tracks
// (each analysis with its three-band waveform at 100 points a second, sections and kicks, about
// 110 kB, as the analyzer makes them) takes 20 reorders as undo steps, and the process's
// resident memory is read before the set, with it, after the steps, and after another set of
// the same size has taken its place (the first one closed and deleted, as the set library does
// when the user loads another set).
//
// Run by hand: build/bench/bench_UndoMemoryBench. The counters are in MiB: "step_MiB" is what
// one reorder step keeps (target: under 1 MiB); "set_MiB" is what the set itself holds;
// "another_MiB" is what stays once another set of the same size is loaded, which should be
// within 10 % of "set_MiB".
#include "AnalysedSet.h"
#include "OffscreenApplication.h"
#include "platform/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUndoGroup>
#include <QUndoStack>

#include <memory>

namespace {

constexpr std::size_t undoTrackCount = 400;
constexpr int undoSteps = 20;
constexpr double undoTrackSeconds = 360;

double mebibytes(std::size_t bytes) { return double(bytes) / double(1 << 20); }

// An analysis as the analyzer leaves it for a six-minute track: every list filled.
TrackAnalysis sixMinuteAnalysis(std::size_t i) {
    TrackAnalysis analysis;
    analysis.duration = undoTrackSeconds;
    analysis.grid.bpm = 120 + static_cast<double>(i % 8);
    const auto points = static_cast<std::size_t>(undoTrackSeconds * 100);
    analysis.waveform.pointsPerSecond = 100;
    analysis.waveform.low.assign(points, static_cast<std::uint8_t>(i));
    analysis.waveform.mid.assign(points, static_cast<std::uint8_t>(i + 1));
    analysis.waveform.high.assign(points, static_cast<std::uint8_t>(i + 2));
    const auto bars = static_cast<std::size_t>(undoTrackSeconds / analysis.grid.barDuration());
    analysis.kickPresence.assign(bars, 0.75f);
    for (std::int64_t bar = 0; bar + 16 <= std::int64_t(bars); bar += 16)
        analysis.sections.push_back({bar % 64 == 0 ? Phase::intro : Phase::groove, bar, bar + 16});
    return analysis;
}

// A big analysed set, its undo stack in a window's group.
struct EditedSet {
    QUndoGroup group;
    AnalysedSet set{undoTrackCount, [](std::size_t i, Track&, TrackAnalysis& analysis) { analysis = sixMinuteAnalysis(i); }};

    EditedSet() { set.document->setUndoGroup(&group); }
    ~EditedSet() {
        set.document->close();
        set.document.reset();
    }
};

// Lets the event loop run for a second what the edits and the close queued (deleting what was
// let go, handing memory back where the window does so on its own).
void settle(QCoreApplication& app) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) {
        app.processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void reorderABigSet(benchmark::State& state) {
    // As the application's main does before anything else.
    ProcessMemory::mapLargeBlocksApart();
    ProcessMemory::giveBackHeapTops();
    QCoreApplication& app = application();
    for (auto _ : state) {
        settle(app);
        const std::size_t before = ProcessMemory::residentBytes();
        auto edited = std::make_unique<EditedSet>();
        settle(app);
        const std::size_t withSet = ProcessMemory::residentBytes();
        for (int step = 0; step < undoSteps; ++step) edited->set.document->move({0}, undoTrackCount);
        settle(app);
        const std::size_t afterSteps = ProcessMemory::residentBytes();
        if (edited->set.document->undoStack()->count() != undoSteps) state.SkipWithError("the reorders left no undo steps");
        // Another set takes its place: the first closes and goes before the second is made.
        edited.reset();
        settle(app);
        edited = std::make_unique<EditedSet>();
        settle(app);
        const std::size_t another = ProcessMemory::residentBytes();
        state.counters["set_MiB"] = mebibytes(withSet) - mebibytes(before);
        state.counters["step_MiB"] = (mebibytes(afterSteps) - mebibytes(withSet)) / undoSteps;
        state.counters["another_MiB"] = mebibytes(another) - mebibytes(before);
        edited.reset();
    }
}

}  // namespace

BENCHMARK(reorderABigSet)->Iterations(1)->Unit(benchmark::kMillisecond);
