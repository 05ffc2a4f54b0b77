// The set player's render callback: the cost of one 512-frame device buffer while the ring
// holds a two-voice transition (ring copy, playhead, compressor, level ramp, limiter and the
// tap copy with a listener). The producer refills the ring outside the timed part.
#include "engine/OutputTap.h"
#include "engine/Producer.h"
#include "engine/SharedState.h"
#include "engine/SourceCache.h"

#include "TransitionFixture.h"

#include "feed/HostTime.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace BenchTransition;

void BM_RenderCallback512(benchmark::State& state) {
    auto cache = sources();
    const AppConfig::Playback config = AppConfig::current().playback;
    auto clock = std::make_shared<PlayheadClock>(rate);
    auto tap = std::make_shared<OutputTap>(22050);
    tap->setMode(OutputTap::Mode::listen);
    auto shared = std::make_shared<SharedState>(config, clock, std::make_shared<HeardAudio>(rate, config.blockFrames),
                                                std::nullopt, tap);
    Producer producer(shared, config, cache);
    shared->commands.push_back({SharedState::Command::Layout{BenchTransition::layout()}});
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
