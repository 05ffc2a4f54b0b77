// Cost of the engine's per-voice and per-stream DSP at 44.1 kHz in blocks of 1024 frames,
// reported as a share of one core ("core%": processing time over the audio's own duration).
// A stretched stereo voice should stay under 10% of one core.
#include "engine/Compressor.h"
#include "engine/DJEqualizer.h"
#include "engine/StretchedSource.h"

#include "fixtures/Fixtures.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr double rate = 44100;
constexpr std::int64_t block = 1024;

// A minute of stereo music-like audio: kicks under a chord.
std::shared_ptr<const PCMBuffer> music() {
    static const std::shared_ptr<const PCMBuffer> buffer = [] {
        const Fixtures::Audio kicks = Fixtures::kickPattern(128, 32, rate, 2, 0.48);
        const Fixtures::Audio chord = Fixtures::chord({220, 261.63, 329.63, 880}, 60, rate, 2);
        const Fixtures::Audio mixed = Fixtures::mix(chord, kicks, 0.8f);
        auto pcm = std::make_shared<PCMBuffer>();
        pcm->sampleRate = rate;
        pcm->channels = mixed.channels;
        return std::shared_ptr<const PCMBuffer>(pcm);
    }();
    return buffer;
}

void reportCoreShare(benchmark::State& state) {
    const double audioSeconds = double(state.iterations()) * double(block) / rate;
    state.counters["core%"] = benchmark::Counter(audioSeconds / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One voice time-stretched from 128 to 124 BPM (or the ratio given), pulled block by block;
// the source wraps round to its start when it runs out.
void stretchedVoice(benchmark::State& state, double ratio) {
    const auto source = music();
    StretchedSource voice(source, ratio);
    voice.seek(0);
    std::vector<float> left(block), right(block);
    float* outputs[] = {left.data(), right.data()};
    const auto usable = static_cast<std::int64_t>(double(source->frameCount()) / ratio) - 4 * block;
    std::int64_t played = 0;
    for (auto _ : state) {
        voice.pull(outputs, block);
        benchmark::DoNotOptimize(left.data());
        if ((played += block) >= usable) {
            state.PauseTiming();
            voice.seek(0);
            played = 0;
            state.ResumeTiming();
        }
    }
    reportCoreShare(state);
}

// Both channels of one voice split into three bands and mixed with gains that move within the
// block, as a renderer does for every voice.
void bandSplitAndGains(benchmark::State& state) {
    const auto source = music();
    DJEqualizer leftSplit(rate, block), rightSplit(rate, block);
    std::vector<float> left(block), right(block);
    const float g0[4] = {0.9f, 1.0f, 0.5f, 0.8f}, g1[4] = {0.95f, 0.8f, 0.6f, 1.0f};
    std::int64_t at = 0;
    for (auto _ : state) {
        if (at + block > source->frameCount()) at = 0;
        for (int channel = 0; channel < 2; ++channel) {
            DJEqualizer& split = channel == 0 ? leftSplit : rightSplit;
            std::vector<float>& out = channel == 0 ? left : right;
            split.split(source->channels[static_cast<size_t>(channel)].data() + at, block);
            for (std::int64_t i = 0; i < block; ++i) {
                const float t = float(i) / float(block - 1);
                const auto k = static_cast<size_t>(i);
                const float volume = g0[0] + t * (g1[0] - g0[0]);
                const float low = g0[1] + t * (g1[1] - g0[1]);
                const float mid = g0[2] + t * (g1[2] - g0[2]);
                const float high = g0[3] + t * (g1[3] - g0[3]);
                out[k] += volume * (split.high[k] * high + (split.low[k] * low + split.mid[k] * mid));
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        at += block;
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
    }
    reportCoreShare(state);
}

// The master compressor over one stereo stream, with and without anti-pumping.
void compressor(benchmark::State& state, bool antiPumping) {
    const auto source = music();
    Compressor dynamics(rate);
    dynamics.setAmount(0.6f, antiPumping);
    std::vector<float> left(block), right(block);
    std::int64_t at = 0;
    for (auto _ : state) {
        if (at + block > source->frameCount()) at = 0;
        std::copy_n(source->channels[0].data() + at, block, left.data());
        std::copy_n(source->channels[1].data() + at, block, right.data());
        dynamics.process(left.data(), right.data(), block);
        benchmark::DoNotOptimize(left.data());
        at += block;
    }
    reportCoreShare(state);
}

}  // namespace

BENCHMARK_CAPTURE(stretchedVoice, ratio_128_to_124, 128.0 / 124.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(stretchedVoice, ratio_150_to_140, 150.0 / 140.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(bandSplitAndGains)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(compressor, antiPumpingOff, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(compressor, antiPumpingOn, true)->Unit(benchmark::kMicrosecond);
