#pragma once

#include "analysis/TrackAnalysis.h"
#include "set/PlacedEntry.h"
#include "set/SetEntry.h"
#include "set/SwapBand.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// The set as it will sound: the set tempo and every entry resolved into a `PlacedEntry`.
// `planned` turns the user's entries into a layout (the automatic transition planner); the
// timeline and decks draw it, the engine plays it and the mix export renders it. A plain
// value; layouts are planned on any thread and handed to others as copies.
struct SetLayout {
    // What the planner knows of one track. `analysis` is borrowed for the duration of the
    // planning call (nullptr while the track is not analysed or its analysis failed), so a
    // caller re-planning on every edit never copies the analyses; `duration` is the file's
    // length in seconds from its header, used only without an analysis.
    struct TrackInfo {
        const TrackAnalysis* analysis = nullptr;
        std::optional<double> duration;
    };
    using Tracks = std::unordered_map<Uuid, TrackInfo>;

    double bpm = 0;                     // the set tempo; every track is stretched to it
    std::vector<PlacedEntry> entries;   // in set order

    // Plans a set: `entries` in set order at `bpm` (> 0), with a record in `tracks` for each
    // entry id, phrases of `phraseBars` (≥ 1) and `swapBands` the bands the mix settings let
    // transitions swap (always including low). Decisions the entries leave open are made
    // from the analyses: phrase-aligned transitions of two to four phrases, from one track's
    // peak into the next one's where the analyses allow it, otherwise into the outgoing
    // track's outro; decisions the entries take are clamped to what the neighbouring tracks
    // allow. Never fails; linear in the number of entries. A caller that breaks the
    // preconditions gets some layout, never a crash or a hang.
    static SetLayout planned(double bpm, const std::vector<SetEntry>& entries, const Tracks& tracks,
                             std::int64_t phraseBars, const SwapBands& swapBands);

    bool operator==(const SetLayout&) const = default;
};

// {"bpm": number, "entries": [placed entries]}; both keys are required.
void to_json(Json& json, const SetLayout& layout);
void from_json(const Json& json, SetLayout& layout);
