// The set document plans its layout on every read and after every 0.1 s batch of analysis
// results, so planning a large analysed set must stay well inside one frame.
#include "app/document/SetDocument.h"

#include "fixtures/Fixtures.h"

#include <benchmark/benchmark.h>

namespace {

// Analysed tracks cycling through three real analyses of kick patterns at different tempos.
std::vector<Track> analysedTracks(std::size_t count) {
    static const std::vector<TrackAnalysis> analyses = [] {
        Fixtures::TempDir dir;
        const AnalysisPipeline pipeline{AppConfig::current().analysis, std::nullopt};
        std::vector<TrackAnalysis> made;
        for (const double bpm : {120.0, 124.0, 128.0}) {
            auto audio = Fixtures::concat(Fixtures::kickPattern(bpm, 32, 44100, 1, 0.2), Fixtures::silence(1, 44100, 1));
            const auto file = Fixtures::write(audio, Fixtures::Format::wav, dir.path(), "k" + std::to_string(int(bpm)));
            made.push_back(pipeline.analyze(FileUrl::fromPath(file.string()), false).get().analysis);
        }
        return made;
    }();
    std::vector<Track> tracks;
    for (std::size_t i = 0; i < count; ++i) {
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = FileUrl::fromPath("/music/track" + std::to_string(i) + ".wav");
        Track track = Track::reading(entry);
        track.analysis = std::make_shared<const TrackAnalysis>(analyses[i % analyses.size()]);
        track.status = Track::Status::ready();
        tracks.push_back(std::move(track));
    }
    return tracks;
}

void layoutOfAnalysedTracks(benchmark::State& state) {
    const std::vector<Track> tracks = analysedTracks(std::size_t(state.range(0)));
    const auto phraseBars = AppConfig::current().analysis.phraseBars;
    for (auto _ : state) {
        SetLayout layout = SetDocument::layout(tracks, 124, {SwapBand::low, SwapBand::mid}, phraseBars);
        benchmark::DoNotOptimize(layout);
    }
}

}  // namespace

BENCHMARK(layoutOfAnalysedTracks)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
