#pragma once

// What the set document does with a set's entries and its tracks' analyses before a note
// plays: choose the tempo, plan the layout, build the show for the visuals and ask the layout
// what the timeline and transport ask. Shared by the targets that feed the planner from a
// file.

#include "FuzzSupport.h"
#include "config/AppConfig.h"
#include "protocol/ShowTimelineBuilder.h"
#include "set/SetEntry.h"
#include "set/SetLayout.h"

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace SetPlanning {

// A well-formed analysis as the analyser gives one: `bars` bars at `bpm` from a first
// downbeat at 0.5 s, an intro, a groove, a breakdown, a drop and an outro of a quarter, a
// quarter, an eighth, a quarter and an eighth of the track, kicks in the groove and the drop.
inline TrackAnalysis wellFormedAnalysis(double bpm, std::int64_t bars) {
    TrackAnalysis analysis;
    analysis.grid = BeatGrid{bpm, 0.5, 0, 0.9};
    analysis.duration = 0.5 + analysis.grid.barDuration() * static_cast<double>(bars) + 1;
    const std::int64_t q = bars / 4, e = bars / 8;
    analysis.sections = {{Phase::intro, 0, q},
                         {Phase::groove, q, 2 * q},
                         {Phase::breakdown, 2 * q, 2 * q + e},
                         {Phase::drop, 2 * q + e, 3 * q + e},
                         {Phase::outro, 3 * q + e, bars}};
    for (std::int64_t bar = 0; bar < bars; ++bar) {
        const bool kicks = (bar >= q && bar < 2 * q) || (bar >= 2 * q + e && bar < 3 * q + e);
        analysis.kickPresence.push_back(kicks ? 1.0f : 0.0f);
    }
    analysis.detectedKey = CamelotKey{8, CamelotKey::Mode::minor};
    analysis.detectedEnergy = 6;
    analysis.waveform.pointsPerSecond = 1;
    const auto points = static_cast<std::size_t>(analysis.duration);
    analysis.waveform.low.assign(points, 200);
    analysis.waveform.mid.assign(points, 120);
    analysis.waveform.high.assign(points, 60);
    return analysis;
}

// One track of the set: its entry, its analysis when it has one, its length from the file's
// header, and whether it failed (it cannot sound and takes no time).
struct Track {
    SetEntry entry;
    const TrackAnalysis* analysis = nullptr;
    std::optional<double> headerDuration;
    bool failed = false;
};

// Plans `tracks` as the document does and runs what reads the plan. The tempo is `stored`
// when it is positive and finite (a set file's other tempos open as automatic), else the
// median tempo of the analyses, else the empty-set tempo.
inline void plan(std::optional<double> stored, const std::vector<Track>& tracks) {
    const AppConfig config;
    if (stored && !(std::isfinite(*stored) && *stored > 0)) stored.reset();
    std::vector<double> tempos;
    for (const Track& track : tracks)
        if (track.analysis) tempos.push_back(track.analysis->grid.bpm);
    const double bpm = stored.value_or(SetLayout::suggestedBPM(tempos).value_or(config.playback.emptySetBPM));

    std::vector<SetEntry> entries;
    SetLayout::Tracks infos;
    std::unordered_map<Uuid, ShowTimelineBuilder::TrackInfo> shown;
    for (const Track& track : tracks) {
        entries.push_back(track.entry);
        infos[track.entry.id] = {track.analysis, track.headerDuration, track.failed};
        ShowTimelineBuilder::TrackInfo info;
        if (track.analysis) info.analysis = std::make_shared<const TrackAnalysis>(*track.analysis);
        info.title = "Track";
        shown.emplace(track.entry.id, std::move(info));
    }
    const SwapBands everyBand(allSwapBands.begin(), allSwapBands.end());
    const SetLayout layout = SetLayout::planned(bpm, entries, infos, config.analysis.phraseBars, everyBand);
    (void)ShowTimelineBuilder::build(layout, shown);
    FuzzSupport::require(layout.entries.size() == tracks.size(), "one placed entry per track");
    const SetLayout played = layout.playable();
    (void)ShowTimelineBuilder::build(played, shown);
    FuzzSupport::require(played.totalBars() == layout.totalBars(), "a failed track takes no time");

    const double total = static_cast<double>(layout.totalBars());
    (void)layout.duration();
    for (const double bar : {0.0, total / 3, total / 2, total - 0.5}) {
        (void)layout.heard(bar);
        (void)layout.trackStart(bar, true);
        (void)layout.trackStart(bar, false);
        (void)layout.time(bar);
    }
    for (std::size_t index = 0; index < layout.entries.size(); ++index)
        (void)SetLayout::transitionToEdit(static_cast<std::int64_t>(index), layout.entries, 0, total);
}

}  // namespace SetPlanning
