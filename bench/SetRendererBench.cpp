// Rendering a two-voice transition with the set renderer, block by block: how many times
// faster than real time ("x realtime": audio seconds rendered per second of processing).
#include "engine/SetRenderer.h"
#include "engine/SourceCache.h"

#include "fixtures/Fixtures.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr double rate = 44100;

PCMBuffer track(double bpm) {
    const Fixtures::Audio kicks = Fixtures::kickPattern(bpm, 48, rate, 2);
    const Fixtures::Audio chord = Fixtures::chord({220, 261.63, 329.63}, kicks.channels[0].size() / rate, rate, 2);
    const Fixtures::Audio mixed = Fixtures::mix(chord, kicks, 0.8f);
    return PCMBuffer{mixed.channels, rate};
}

PlacedEntry entry(const char* file, std::int64_t startBar, double bpm, std::int64_t overlap) {
    PlacedEntry e;
    e.id = Uuid::random();
    e.file = FileUrl::fromPath(std::string("/bench/") + file);
    e.startBar = startBar;
    e.cueInBar = 0;
    e.cueOutBar = 40;
    e.overlapBars = overlap;
    e.fadeInBars = overlap > 0 ? 4 : 0;
    e.bassSwapBar = overlap > 0 ? std::optional<std::int64_t>(overlap / 2) : std::nullopt;
    e.barCount = 40;
    e.grid = BeatGrid{bpm, 0, 0, 1};
    return e;
}

void BM_TwoVoiceTransition(benchmark::State& state) {
    auto a = std::make_shared<PCMBuffer>(track(120));
    auto b = std::make_shared<PCMBuffer>(track(128));
    auto cache = std::make_shared<SourceCache>(6, rate, [a, b](const FileUrl& url, double) {
        return url.lastPathComponent() == "a.wav" ? *a : *b;
    });
    // The 16-bar overlap of A and B, at set tempo 124: both voices sound in every block.
    const SetLayout layout{124, {entry("a.wav", 0, 120, 0), entry("b.wav", 24, 128, 16)}};
    const AppConfig::Playback config = AppConfig::current().playback;
    const double framesPerBar = 240.0 / 124 * rate;
    std::vector<float> left(1024), right(1024);
    std::int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SetRenderer renderer(layout, cache, config);
        renderer.seek(static_cast<std::int64_t>(24 * framesPerBar));
        state.ResumeTiming();
        for (int block = 0; block < 400; ++block) {
            renderer.render(1024, left.data(), right.data());
            benchmark::DoNotOptimize(left.data());
        }
        frames += 400 * 1024;
    }
    state.counters["x realtime"] = benchmark::Counter(double(frames) / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TwoVoiceTransition)->Unit(benchmark::kMillisecond);

}  // namespace
