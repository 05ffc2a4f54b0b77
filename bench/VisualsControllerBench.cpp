// The visuals controller's main-thread work: saving a settings record (JSON encoding and the
// user-defaults file written through a temporary file), and each visual's whole per-frame step
// as a renderer asks for it, reading a playing two-hour show from the engine's feed socket
// (target: well under 1 ms a frame, a sixteenth of the frame's time).
#include "PlayingVisuals.h"

#include <benchmark/benchmark.h>

namespace {

void settingsSave(benchmark::State& state) {
    PlayingController playing;
    LineSettings settings;
    for (auto _ : state) {
        settings.hue = settings.hue == 0 ? 15 : 0;
        playing.controller->setLineSettings(settings);
    }
}
BENCHMARK(settingsSave)->Unit(benchmark::kMicrosecond);

void settingsEncode(benchmark::State& state) {
    const UniverseSettings settings;
    for (auto _ : state) benchmark::DoNotOptimize(JsonCoding::write(Json(settings)));
}
BENCHMARK(settingsEncode)->Unit(benchmark::kMicrosecond);

// One visual's frame step, a sixtieth of a second after the previous one.
template <typename Step>
void visualFrame(benchmark::State& state, Step step) {
    PlayingController playing;
    if (!playing.controller->nowPlaying()) state.SkipWithError("the feed did not arrive");
    for (auto _ : state) {
        playing.now += 1.0 / 60;
        benchmark::DoNotOptimize(step(*playing.controller));
    }
}
BENCHMARK_CAPTURE(visualFrame, terrain, [](VisualsController& c) { return c.currentTerrainFrame(); })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(visualFrame, lines, [](VisualsController& c) { return c.currentLineFrame(); })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(visualFrame, universe, [](VisualsController& c) { return c.currentUniverseFrame(); })->Unit(benchmark::kMicrosecond);

}  // namespace
