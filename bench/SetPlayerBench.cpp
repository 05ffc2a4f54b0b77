// The set player's render callback: the cost of one 512-frame device buffer while the ring
// holds a two-voice transition (ring copy, playhead, compressor, level ramp, limiter and the
// tap copy with a listener). The producer refills the ring outside the timed part.
//
// The producer over a transition start: the longest step within a bar either side of the bar
// where the incoming track starts (its voice is made ahead, so no step there makes one),
// against the median step of the same stretch. Steps are timed in the thread's own processor
// time, so a busy machine that preempts the benchmark does not count. Reported as the
// iteration time (the longest step) and the counters `longestStepMs` and `medianStepMs`.
#include "engine/OutputTap.h"
#include "engine/Producer.h"
#include "engine/SharedState.h"
#include "engine/SourceCache.h"

#include "TransitionFixture.h"

#include "feed/HostTime.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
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

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_ProducerOverTransitionStart(benchmark::State& state) {
    const AppConfig::Playback config = AppConfig::current().playback;
    const SetLayout layout = BenchTransition::layout();
    const double framesPerBar = 240 / layout.bpm * rate;
    const std::int64_t startFrame = std::llround(framesPerBar * static_cast<double>(layout.entries[1].startBar));
    const auto windowBars = static_cast<std::int64_t>(framesPerBar);
    std::vector<double> longest, median;
    for (auto _ : state) {
        auto cache = sources();
        auto shared = std::make_shared<SharedState>(config, std::make_shared<PlayheadClock>(rate),
                                                    std::make_shared<HeardAudio>(rate, config.blockFrames), std::nullopt,
                                                    nullptr);
        Producer producer(shared, config, cache);
        shared->commands.push_back({SharedState::Command::Layout{layout}});
        // Two bars ahead: the incoming track is decoded (and its voice made) on the way.
        shared->commands.push_back({SharedState::Command::Seek{static_cast<double>(startFrame - 2 * windowBars) / rate}});
        std::vector<double> steps;
        while (true) {
            // Nothing drains the ring here: make room for the next block by hand.
            shared->read.store(shared->written.load());
            const std::int64_t position = shared->baseFrame.load() + shared->written.load();
            if (position >= startFrame + windowBars) break;
            const double began = threadSeconds();
            producer.step();
            const double seconds = threadSeconds() - began;
            if (position >= startFrame - windowBars) steps.push_back(seconds);
        }
        std::sort(steps.begin(), steps.end());
        longest.push_back(steps.back());
        median.push_back(steps[steps.size() / 2]);
        state.SetIterationTime(steps.back());
    }
    std::sort(longest.begin(), longest.end());
    std::sort(median.begin(), median.end());
    state.counters["longestStepMs"] = longest[longest.size() / 2] * 1000;
    state.counters["medianStepMs"] = median[median.size() / 2] * 1000;
}
BENCHMARK(BM_ProducerOverTransitionStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
