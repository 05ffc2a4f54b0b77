// Planning a 500-entry analysed set, as the application does on every edit and preview.
// Target: under 1 ms per plan.
#include "set/SetLayout.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// A track of `bars` bars at 124 bpm shaped like club music: intro, groove, breakdown,
// buildup, drop, outro, with kicks everywhere but the breakdown and buildup.
TrackAnalysis clubTrack(std::int64_t bars, std::int64_t offset) {
    TrackAnalysis a;
    a.grid = BeatGrid{124, 0.12, offset, 0.9};
    a.duration = a.grid.firstDownbeat + static_cast<double>(bars) * a.grid.barDuration() + 1;
    const std::int64_t q = bars / 8;
    a.sections = {{Phase::intro, offset, offset + q},          {Phase::groove, offset + q, offset + 3 * q},
                  {Phase::breakdown, offset + 3 * q, offset + 4 * q}, {Phase::buildup, offset + 4 * q, offset + 5 * q},
                  {Phase::drop, offset + 5 * q, offset + 6 * q},       {Phase::outro, offset + 6 * q, bars}};
    a.kickPresence.assign(static_cast<std::size_t>(bars), 1.0f);
    for (std::int64_t b = offset + 3 * q; b < offset + 5 * q && b < bars; ++b) a.kickPresence[static_cast<std::size_t>(b)] = 0.0f;
    return a;
}

void planFiveHundredEntries(benchmark::State& state) {
    std::deque<TrackAnalysis> analyses;
    std::vector<SetEntry> entries;
    SetLayout::Tracks tracks;
    for (int i = 0; i < 500; ++i) {
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = FileUrl::fromPath("/music/track " + std::to_string(i) + ".mp3");
        if (i % 7 == 3) entry.overlapBars = 24;
        if (i % 11 == 5) entry.swappedBands = SwapBands{SwapBand::low, SwapBand::mid};
        analyses.push_back(clubTrack(112 + (i % 5) * 24, i % 3));
        tracks[entry.id] = SetLayout::TrackInfo{&analyses.back(), std::nullopt};
        entries.push_back(entry);
    }
    const SwapBands swapBands{SwapBand::low, SwapBand::mid, SwapBand::high};
    for (auto _ : state) {
        SetLayout layout = SetLayout::planned(124, entries, tracks, 8, swapBands);
        benchmark::DoNotOptimize(layout);
    }
}

}  // namespace

BENCHMARK(planFiveHundredEntries)->Unit(benchmark::kMicrosecond);
