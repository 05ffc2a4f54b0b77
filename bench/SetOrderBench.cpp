// Ordering a block by the set curve, as the ordering menu item does on the main thread.
// Target: under 100 ms for 300 tracks.
#include "set/SetOrder.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// The fixed seed makes every run order the same block, so timings can be compared between runs.
std::vector<SetOrder::Item> randomBlock(std::size_t count) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> energy(1, 10);
    std::uniform_int_distribution<std::int64_t> number(1, 12);
    std::uniform_int_distribution<int> mode(0, 1);
    std::uniform_real_distribution<double> bpm(118, 132);
    std::vector<SetOrder::Item> items;
    for (std::size_t i = 0; i < count; ++i) {
        // Braces evaluate their arguments left to right, here and in the item below, so the draws
        // keep a fixed order: number, mode, energy, tempo.
        const CamelotKey key{number(random), mode(random) == 0 ? CamelotKey::Mode::minor : CamelotKey::Mode::major};
        items.push_back(SetOrder::Item{key, energy(random), bpm(random)});
    }
    return items;
}

// The block is built once, before the timed loop, so only the ordering is measured.
void orderBySetCurve(benchmark::State& state) {
    const std::vector<SetOrder::Item> items = randomBlock(static_cast<std::size_t>(state.range(0)));
    // Energy 6 and 124 BPM lie inside the ranges the block is drawn from.
    const SetOrder::Item before{CamelotKey{8, CamelotKey::Mode::minor}, 6, 124};
    for (auto _ : state) {
        benchmark::DoNotOptimize(SetOrder::order(items, SetOrder::Criterion::setCurve, before, 0.7));
    }
}
BENCHMARK(orderBySetCurve)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
