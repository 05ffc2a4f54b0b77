// The set player's render callback: the cost of one 512-frame device buffer while the ring
// holds a two-voice transition (ring copy, playhead, compressor, level ramp, limiter and the
// tap copy with a listener). The producer refills the ring outside the timed part.
#include "engine/OutputTap.h"
#include "engine/Producer.h"
#include "engine/SharedState.h"
#include "engine/SourceCache.h"

#include "fixtures/Fixtures.h"

#include "HostTime.h"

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

void BM_RenderCallback512(benchmark::State& state) {
    auto a = std::make_shared<PCMBuffer>(track(120));
    auto b = std::make_shared<PCMBuffer>(track(128));
    auto cache = std::make_shared<SourceCache>(6, rate, [a, b](const FileUrl& url, double) {
        return url.lastPathComponent() == "a.wav" ? *a : *b;
    });
    const AppConfig::Playback config = AppConfig::current().playback;
    auto clock = std::make_shared<PlayheadClock>(rate);
    auto tap = std::make_shared<OutputTap>(22050);
    tap->setMode(OutputTap::Mode::listen);
    auto shared = std::make_shared<SharedState>(config, clock, std::make_shared<HeardAudio>(rate, config.blockFrames),
                                                std::nullopt, tap);
    Producer producer(shared, config, cache);
    // The 16-bar overlap of A and B, at set tempo 124: both voices sound in every block.
    shared->commands.push_back({SharedState::Command::Layout{SetLayout{124, {entry("a.wav", 0, 120, 0), entry("b.wav", 24, 128, 16)}}}});
    shared->commands.push_back({SharedState::Command::Seek{24 * 240.0 / 124}});
    while (producer.step()) {}
    shared->transport = 3;
    shared->compressorAmount = 0.5f;

    std::vector<float> left(512), right(512);
    AudioTimeStamp stamp{HostTime::ticks(HostTime::now()), true, 0};
    std::int64_t buffers = 0;
    for (auto _ : state) {
        if (shared->buffered() < 512) {
            state.PauseTiming();
            std::vector<float> drained(size_t(2 * tap->capacity));
            tap->take(drained);
            while (producer.step()) {}
            state.ResumeTiming();
        }
        // The level moves every buffer, so the ramp is part of the cost.
        shared->ownGain = (buffers % 2) ? 0.9f : 1.0f;
        shared->consume(left.data(), right.data(), 512, stamp);
        benchmark::DoNotOptimize(left.data());
        stamp.hostTime += HostTime::ticks(512 / rate);
        ++buffers;
    }
    state.counters["buffers"] = benchmark::Counter(double(buffers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderCallback512)->Unit(benchmark::kMicrosecond);

}  // namespace
