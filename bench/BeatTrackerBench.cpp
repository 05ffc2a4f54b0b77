// Band splitting, onset envelopes and the tempo search over a four-minute track at the
// analysis rate, the share of a track's analysis that these steps take.
#include "analysis/BandSignals.h"
#include "analysis/BeatTracker.h"
#include "analysis/OnsetEnvelope.h"

#include "fixtures/Audio.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double rate = 22050;

const std::vector<float>& fourMinutes() {
    static const std::vector<float> samples = Fixtures::kickPattern(128, 128, rate, 1, 0.3).channels[0];
    return samples;
}

void bandSignals(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(BandSignals(fourMinutes(), rate));
}

void envelopesAndTempo(benchmark::State& state) {
    const BandSignals bands(fourMinutes(), rate);
    for (auto _ : state) {
        const OnsetEnvelope sub = OnsetEnvelope::amplitudeRise(bands.sub, rate, 64, 8);
        const OnsetEnvelope low = OnsetEnvelope::amplitudeRise(bands.low, rate, 64, 8);
        const double coarse = BeatTracker::coarseTempo(sub, 78, 156);
        benchmark::DoNotOptimize(BeatTracker::refine(sub, low, coarse));
    }
}

}  // namespace

BENCHMARK(bandSignals)->Unit(benchmark::kMillisecond);
BENCHMARK(envelopesAndTempo)->Unit(benchmark::kMillisecond);
