// Decoding speed per minute of audio, for the analysis path (mono, 22,050 Hz, medium quality)
// and the playback path (stereo, 44,100 Hz, high quality), from MP3 and FLAC files.
#include "analysis/AudioDecoder.h"

#include "fixtures/Fixtures.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

// One minute of stereo music-like audio (kicks under a chord), written once per format and rate.
const std::string& minuteFile(Fixtures::Format format, double sampleRate) {
    static Fixtures::TempDir dir;
    static std::map<std::pair<int, double>, std::string> files;
    const auto key = std::pair{static_cast<int>(format), sampleRate};
    auto found = files.find(key);
    if (found == files.end()) {
        const Fixtures::Audio kicks = Fixtures::kickPattern(125, 31, sampleRate, 2, 0.48);
        const Fixtures::Audio chord = Fixtures::chord({220, 261.63, 329.63, 880}, 60, sampleRate, 2);
        const Fixtures::Audio music = Fixtures::mix(chord, kicks, 0.8f);
        const std::string name = "minute-" + std::to_string(static_cast<int>(sampleRate));
        found = files.emplace(key, Fixtures::write(music, format, dir.path(), name).string()).first;
    }
    return found->second;
}

void reportRealtime(benchmark::State& state) {
    // Minutes of audio decoded per second of wall time.
    state.counters["minutes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void analysisDecode(benchmark::State& state, Fixtures::Format format, double fileRate) {
    const std::string& file = minuteFile(format, fileRate);
    for (auto _ : state) benchmark::DoNotOptimize(AudioDecoder::decodeMono(file, 22050));
    reportRealtime(state);
}

void playbackDecode(benchmark::State& state, Fixtures::Format format, double fileRate) {
    const std::string& file = minuteFile(format, fileRate);
    for (auto _ : state) benchmark::DoNotOptimize(AudioDecoder::decodeStereo(file, 44100));
    reportRealtime(state);
}

}  // namespace

BENCHMARK_CAPTURE(analysisDecode, mp3_44k, Fixtures::Format::mp3, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analysisDecode, flac_44k, Fixtures::Format::flac, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analysisDecode, flac_48k, Fixtures::Format::flac, 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(playbackDecode, mp3_44k, Fixtures::Format::mp3, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(playbackDecode, flac_44k, Fixtures::Format::flac, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(playbackDecode, flac_48k, Fixtures::Format::flac, 48000)->Unit(benchmark::kMillisecond);
