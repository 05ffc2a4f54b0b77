// Exporting a 30-minute set, where every transition mixes two tracks, to a file: how many
// times faster than real time ("x realtime": set seconds exported per second of wall time).
// One iteration per case, since a pass is already 30 minutes of audio: WAV with 1, 2, 4 and 8
// workers rendering the voices (/0/1 ... /0/8), AAC with one worker per core (/1/0). The
// renderer's time-stretching dominates: one worker does about 7x real time. Pick cases with
// --benchmark_filter (e.g. =/0/8). The WAV file takes about half a gigabyte in the temporary
// folder while it runs.
#include "engine/SourceCache.h"
#include "engine/SetExporter.h"

#include "fixtures/Fixtures.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double rate = 44100;
constexpr double setBpm = 124;
constexpr std::int64_t trackBars = 64;
constexpr std::int64_t overlapBars = 16;

PCMBuffer track(double bpm, std::vector<double> chord) {
    const Fixtures::Audio kicks = Fixtures::kickPattern(bpm, static_cast<int>(trackBars), rate, 2);
    const Fixtures::Audio tones = Fixtures::chord(std::move(chord), static_cast<double>(kicks.frames()) / rate, rate, 2);
    return PCMBuffer{Fixtures::mix(tones, kicks, 0.8f).channels, rate};
}

// Tracks of 64 bars, each mixed into the next over 16 bars with a low swap halfway, until the
// set lasts 30 minutes; four source tracks at different tempos take turns.
SetLayout thirtyMinutes(const std::vector<std::pair<std::string, double>>& files) {
    SetLayout layout{setBpm, {}};
    const double setSeconds = 30 * 60;
    for (std::int64_t start = 0, i = 0; layout.duration() < setSeconds; start += trackBars - overlapBars, ++i) {
        const auto& [name, bpm] = files[static_cast<std::size_t>(i) % files.size()];
        PlacedEntry e;
        e.id = Uuid::random();
        e.file = FileUrl::fromPath("/bench/" + name);
        e.startBar = start;
        e.cueInBar = 0;
        e.cueOutBar = trackBars;
        e.overlapBars = i == 0 ? 0 : overlapBars;
        e.bassSwapBar = i == 0 ? 0 : overlapBars / 2;
        e.fadeInBars = i == 0 ? 0 : 4;
        e.fadeOutBars = i == 0 ? 0 : 4;
        e.barCount = trackBars;
        e.grid = BeatGrid{bpm, 0, 0, 1};
        layout.entries.push_back(e);
    }
    return layout;
}

void BM_ExportThirtyMinuteSet(benchmark::State& state) {
    const auto format = static_cast<SetExporter::Format>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    const std::vector<std::pair<std::string, double>> files{
        {"a.wav", 120}, {"b.wav", 126}, {"c.wav", 122}, {"d.wav", 128}};
    auto buffers = std::make_shared<std::map<std::string, PCMBuffer>>();
    (*buffers)["a.wav"] = track(120, {220, 277.2, 329.6});
    (*buffers)["b.wav"] = track(126, {246.9, 311.1, 370});
    (*buffers)["c.wav"] = track(122, {196, 246.9, 293.7});
    (*buffers)["d.wav"] = track(128, {261.6, 329.6, 392});
    auto sources = std::make_shared<SourceCache>(6, rate, [buffers](const FileUrl& url, double) {
        return buffers->at(url.lastPathComponent());
    });
    const SetLayout layout = thirtyMinutes(files);
    Fixtures::TempDir dir;
    const FileUrl destination =
        FileUrl::fromPath((dir.path() / (format == SetExporter::Format::wav ? "Mix.wav" : "Mix.m4a")).string());
    const AppConfig config = AppConfig::current();

    double exportedSeconds = 0;
    for (auto _ : state) {
        SetExporter::export_(layout, format, destination, sources, 0.5f, true, config.playback, config.export_,
                             [](double fraction) { benchmark::DoNotOptimize(fraction); }, workers);
        exportedSeconds += layout.duration();
    }
    state.counters["x realtime"] = benchmark::Counter(exportedSeconds, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(format == SetExporter::Format::wav ? "wav" : "aac") + ", " +
                   (workers > 0 ? std::to_string(workers) : std::string("all")) + " workers");
}
BENCHMARK(BM_ExportThirtyMinuteSet)
    ->Args({static_cast<int>(SetExporter::Format::wav), 1})
    ->Args({static_cast<int>(SetExporter::Format::wav), 2})
    ->Args({static_cast<int>(SetExporter::Format::wav), 4})
    ->Args({static_cast<int>(SetExporter::Format::wav), 8})
    ->Args({static_cast<int>(SetExporter::Format::aac), 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
