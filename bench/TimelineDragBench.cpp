// One drag event of a clip body on the timeline canvas of a 200-entry set: the adjustment's
// edit from the entries captured at the press and the whole travel, and the preview the host
// arranges for it (the edit applied to the set's entries, the set planned again and its clips
// built). Each event moves the clip by a different number of bars, so every one computes a
// new edit and preview. `dragEvent` times single events of one long drag; `wholeDrag` times
// drags of 1000 events and reports the mean of the first and the last 100 events
// (first100_us, last100_us): equal within noise when an event's cost does not grow with the
// events before it. Target: a drag event well under one display frame (16 ms).
#include "app/timeline/TimelineCanvas.h"
#include "set/SetLayout.h"
#include "config/FileUrl.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t entryCount = 200;
constexpr double bpm = 120;  // 2-second bars

// The host's side: the user's entries, planned into clips on every arrange.
struct Host {
    std::vector<SetEntry> entries;
    std::vector<std::unique_ptr<TrackAnalysis>> analyses;
    SetLayout::Tracks tracks;

    Host() {
        for (std::size_t i = 0; i < entryCount; ++i) {
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = FileUrl::fromPath("/music/" + std::to_string(i) + ".flac");
            entry.cueInBar = 0;
            entry.cueOutBar = 32;
            entry.overlapBars = 8;
            auto analysis = std::make_unique<TrackAnalysis>();
            analysis->grid.bpm = bpm;
            analysis->duration = 64 * 2;
            tracks[entry.id] = SetLayout::TrackInfo{analysis.get(), analysis->duration};
            analyses.push_back(std::move(analysis));
            entries.push_back(entry);
        }
    }
    std::vector<TimelineClip> clips(const std::vector<SetEntry>& of) const {
        const SetLayout layout = SetLayout::planned(bpm, of, tracks, 8, SwapBands{SwapBand::low});
        std::vector<TimelineClip> result(layout.entries.size());
        for (std::size_t i = 0; i < layout.entries.size(); ++i) {
            result[i].placed = layout.entries[i];
            if (i + 1 < layout.entries.size()) result[i].next = layout.entries[i + 1];
            result[i].barDuration = layout.barDuration();
            result[i].isFirst = i == 0;
            result[i].lane = static_cast<int>(i % 2);
        }
        return result;
    }
};

struct Scene {
    QApplication& app = application();  // before any widget
    Host host;
    TimelineCanvas canvas;
    QPointF pressed;
    int event = 0;

    Scene() {
        canvas.resize(1500, 400);
        canvas.arrange = [this](const ArrangementEdit& edit) {
            std::vector<SetEntry> edited = host.entries;
            edit.apply(edited);
            return host.clips(edited);
        };
        canvas.setClips(host.clips(host.entries));
        canvas.userHasNavigated = true;
        canvas.setPointsPerSecond(2);  // 4 points per bar
        // Entry 100 starts at set bar 2400, 40 points from the left edge.
        const double start = canvas.clips()[100].barDuration * static_cast<double>(canvas.clips()[100].placed.startBar);
        canvas.setOrigin(start - 20);
        pressed = QPointF(canvas.x(start) + 60, canvas.laneRect(canvas.clips()[100].lane).center().y());
        canvas.press(pressed, Qt::NoModifier, 1);
    }
    // The next drag event: between 20 bars left and 19 bars right of the press.
    void dragOnce() {
        const qreal dx = static_cast<qreal>((event++ % 40) - 20) * 4;
        canvas.drag(pressed.x() + dx, Qt::NoModifier);
    }
};

void dragEvent(benchmark::State& state) {
    Scene scene;
    if (!scene.canvas.gesture || !std::holds_alternative<TimelineCanvas::Gesture::Adjust>(scene.canvas.gesture->value)) {
        state.SkipWithError("the press started no adjustment");
        return;
    }
    for (auto _ : state) {
        scene.dragOnce();
        benchmark::DoNotOptimize(scene.canvas.preview);
    }
}

void wholeDrag(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double first = 0;
    double last = 0;
    std::int64_t drags = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scene scene;
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            const Clock::time_point begin = Clock::now();
            scene.dragOnce();
            const double micros = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
            if (i < 100) first += micros;
            if (i >= 900) last += micros;
        }
        benchmark::DoNotOptimize(scene.canvas.preview);
        ++drags;
    }
    state.counters["first100_us"] = first / static_cast<double>(drags * 100);
    state.counters["last100_us"] = last / static_cast<double>(drags * 100);
}

}  // namespace

BENCHMARK(dragEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(wholeDrag)->Unit(benchmark::kMillisecond)->Iterations(3);
