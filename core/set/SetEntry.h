#pragma once

#include "set/SwapBand.h"
#include "set/Swaps.h"
#include "config/FileUrl.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"

#include <cstdint>
#include <optional>

// One track of a set as the user decided it: the audio file, the entry's identity, and
// every decision about the track and the transition into it. An absent decision means
// automatic; the planner fills it in. Fields from `overlapBars` on describe the transition
// from the previous entry into this one and are ignored for the first entry. Nothing here
// checks ranges: values are kept as given and the planner clamps them.
//
// Cue bars are bars of the track's own grid (bar 0 at its first downbeat); lengths, swap
// bars and fades are whole bars, swap bars counted from the first bar of the transition.
// A plain value, identified by `id` (several entries may share a file: a split track).
struct SetEntry {
    Uuid id;
    FileUrl file;
    std::optional<std::int64_t> cueInBar;     // track bar where the track starts sounding
    std::optional<std::int64_t> cueOutBar;    // track bar where it stops (exclusive)
    std::optional<std::int64_t> overlapBars;  // length of the transition into this entry
    std::optional<std::int64_t> bassSwapBar;
    std::optional<std::int64_t> midSwapBar;
    std::optional<std::int64_t> highSwapBar;
    std::optional<SwapBands> swappedBands;    // may be empty (nothing swaps); absent: the lows only
    std::optional<std::int64_t> fadeInBars;   // this track's fade-in
    std::optional<std::int64_t> fadeOutBars;  // the previous track's fade-out

    // Writes each present component of `swaps` into its band's swap bar; absent components
    // leave the bar as it was.
    void setSwaps(const Swaps& swaps);

    // Turns swapping of `band` on or off, starting from the automatic set when the choice is
    // still open; a result equal to the automatic set is stored as absent.
    void setSwapping(SwapBand band, bool on);

    // Cuts the entry at track bar `bar` (not checked) and returns the second piece: a new id,
    // the same file, cue in `bar`, this entry's cue out, and no transition decisions. This
    // entry then ends at `bar`. The caller inserts the piece right after this entry.
    SetEntry split(std::int64_t bar);

    // Returns the transition into this entry to automatic; id, file and cue points stay.
    void resetTransitionIn();

    // The field holding the swap bar of `band`: low → bassSwapBar, mid → midSwapBar,
    // high → highSwapBar. Use as `entry.*SetEntry::swapBar(band)`.
    static std::optional<std::int64_t> SetEntry::*swapBar(SwapBand band);

    bool operator==(const SetEntry&) const = default;
};

// An object with the field names as keys in field order, absent fields left out (null reads
// as absent). "id" and "file" are required; "swappedBands" is an array of band names.
// Unknown keys are ignored; a present value of the wrong type or an unknown band throws
// JsonCoding::Failure.
void to_json(Json& json, const SetEntry& entry);
void from_json(const Json& json, SetEntry& entry);
