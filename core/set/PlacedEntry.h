#pragma once

#include "analysis/BeatGrid.h"
#include "set/SwapBand.h"
#include "set/Swaps.h"
#include "config/FileUrl.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"

#include <cstdint>
#include <optional>

// One track of a set with every decision resolved by the planner: where it starts on the
// set timeline, its cue points, the transition into it (length, band swaps, fades), its
// length in whole bars and its beat grid. The engine's players and renderer, the timeline
// and the edit geometry read it. Set bars count from the first entry's start; track bars
// from the track's first downbeat; the engine stretches every track to the set tempo, so one
// track bar lasts one set bar.
//
// The planner guarantees: startBar = previous startBar + previous lengthBars − overlapBars;
// the first entry starts at 0 with overlapBars 0; cueOutBar ≥ cueInBar + 1; 0 ≤ overlapBars,
// leaving each track at least one bar outside the transition; swap bars and fades lie in
// 0...overlapBars. A plain value, identified by `id`.
struct PlacedEntry {
    Uuid id;                                   // of the set entry it was placed from
    FileUrl file;
    std::int64_t startBar = 0;                 // set bar where it starts sounding
    std::int64_t cueInBar = 0;                 // track bar where playback starts; may be negative
    std::int64_t cueOutBar = 0;                // track bar where it ends (exclusive); may exceed barCount
    std::int64_t overlapBars = 0;              // bars shared with the previous entry
    std::optional<std::int64_t> bassSwapBar;   // from startBar; absent when the lows do not swap
    std::optional<std::int64_t> midSwapBar;
    std::optional<std::int64_t> highSwapBar;
    SwapBands unswappedBands;                  // allowed to swap, but left alone by this transition
    std::int64_t fadeInBars = 0;               // this entry's fade-in
    std::int64_t fadeOutBars = 0;              // the previous entry's fade-out
    std::int64_t barCount = 0;                 // whole bars of the track from its first downbeat
    std::optional<BeatGrid> grid;              // absent when the track is not analysed

    PlacedEntry() = default;
    // The memberwise constructor, with the three swap bars given as one `Swaps` value.
    PlacedEntry(Uuid id, FileUrl file, std::int64_t startBar, std::int64_t cueInBar, std::int64_t cueOutBar,
                std::int64_t overlapBars, const Swaps& swaps, SwapBands unswappedBands, std::int64_t fadeInBars,
                std::int64_t fadeOutBars, std::int64_t barCount, std::optional<BeatGrid> grid);

    // Set bar at which the track's bar 0 lies: startBar − cueInBar.
    std::int64_t trackOrigin() const;
    // Set bar at which the entry stops sounding (exclusive): startBar + lengthBars.
    std::int64_t endBar() const;
    // Bars the entry sounds: cueOutBar − cueInBar.
    std::int64_t lengthBars() const;
    // The three swap bars as one value.
    Swaps swaps() const { return Swaps{bassSwapBar, midSwapBar, highSwapBar}; }

    bool operator==(const PlacedEntry&) const = default;
};

// An object with the field names as keys in field order; absent swap bars and grid are left
// out, "unswappedBands" is an array of band names. Decoding requires every other key and
// throws JsonCoding::Failure on a missing key or a wrong type.
void to_json(Json& json, const PlacedEntry& entry);
void from_json(const Json& json, PlacedEntry& entry);
