// The phone's audio stream, per 20 ms: one tap block of 882 frames converted from 44.1 kHz to
// 48 kHz at the converter's highest quality and encoded as Opus at 256 kbit/s (complexity 10),
// as the streamer's thread does it. Target: under 2 ms a frame.
#include "app/remote/RemoteAudioEncoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

void BM_ResampleAndEncodeOneFrame(benchmark::State& state) {
    const AppConfig::Remote config;
    RemoteAudioEncoder audio(44100, config, config.opusBitRates.front());
    // A chord, so the encoder has music to work on rather than silence.
    double phase = 0;
    const auto fill = [&] {
        const auto block = audio.block();
        for (std::size_t i = 0; i < block.size() / 2; ++i) {
            const float sample = 0.2f * float(std::sin(phase) + std::sin(1.25 * phase) + std::sin(1.5 * phase));
            block[2 * i] = sample;
            block[2 * i + 1] = 0.8f * sample;
            phase += 2 * std::numbers::pi * 440 / 44100;
        }
    };
    std::int64_t frames = 0;
    for (auto _ : state) {
        fill();
        audio.convert();
        while (audio.hasFrame()) {
            benchmark::DoNotOptimize(audio.encode().size());
            ++frames;
        }
    }
    state.counters["frames"] = benchmark::Counter(double(frames));
    state.counters["per frame"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                        benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_ResampleAndEncodeOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
