// The timeline host's update pass on a 200-entry set, as the main window runs it whenever the
// set changes: the set planned, its clips built from the document's tracks (each sharing its
// track's analysis, with its 100-points-per-second waveform), and the canvas handed its
// callbacks, settings, clips and selection on the offscreen platform. `clipsOnly` times the
// planning and the clip building alone. Nothing is painted here: the canvas draws on its next
// paint. Target: an update pass well under one display frame (16 ms).
#include "app/document/SetDocument.h"
#include "app/timeline/TimelineFocus.h"
#include "app/timelinehost/TimelineClips.h"
#include "app/timelinehost/TimelineView.h"
#include "AnalysedSet.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t entryCount = 200;

// A set document of 200 analysed six-minute tracks with titles and waveforms, at 124 BPM.
struct Scene : AnalysedSet {
    Scene()
        : AnalysedSet(entryCount, [](std::size_t i, Track& track, TrackAnalysis& analysis) {
              track.tags.title = "Track " + std::to_string(i);
              analysis.waveform.pointsPerSecond = 100;
              analysis.waveform.low.assign(36000, 180);
              analysis.waveform.mid.assign(36000, 90);
              analysis.waveform.high.assign(36000, 40);
          }) {
        document->setTempo(std::optional<double>(124));
    }
};

void updatePass(benchmark::State& state) {
    application();
    Scene scene;
    TimelineFocus focus;
    TimelineView view(focus);
    view.hasMonitorOutput = [] { return false; };
    view.resize(3000, 800);
    for (auto _ : state) {
        TimelineView::Inputs inputs;
        inputs.document = scene.document.get();
        inputs.clips =
            std::make_shared<const std::vector<TimelineClip>>(TimelineClips::clips(scene.document->layout(), scene.document->tracks()));
        view.update(std::move(inputs));
        benchmark::DoNotOptimize(view.canvas()->clips().data());
    }
}
BENCHMARK(updatePass)->Unit(benchmark::kMillisecond);

void clipsOnly(benchmark::State& state) {
    application();
    Scene scene;
    for (auto _ : state) {
        std::vector<TimelineClip> clips = TimelineClips::clips(scene.document->layout(), scene.document->tracks());
        benchmark::DoNotOptimize(clips.data());
    }
}
BENCHMARK(clipsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
