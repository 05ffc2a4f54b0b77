// Rendering a two-voice transition with the set renderer, block by block: how many times
// faster than real time ("x realtime": audio seconds rendered per second of processing).
#include "engine/SetRenderer.h"
#include "engine/SourceCache.h"

#include "TransitionFixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace BenchTransition;

void BM_TwoVoiceTransition(benchmark::State& state) {
    auto cache = sources();
    const SetLayout layout = BenchTransition::layout();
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
