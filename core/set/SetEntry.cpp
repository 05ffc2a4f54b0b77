/*
 * Changes the recorded decisions about a track and converts them to and from JSON. The edits set,
 * move or clear optional fields without looking at neighbouring entries, so the caller keeps the
 * list in order. An empty optional stands for an open choice throughout and travels through JSON
 * as a missing key, which keeps it apart from a chosen 0.
 */
#include "set/SetEntry.h"

#include "set/TransitionPlanner.h"

void SetEntry::setSwaps(const Swaps& swaps) {
    if (swaps.bass) bassSwapBar = swaps.bass;
    if (swaps.mid) midSwapBar = swaps.mid;
    if (swaps.high) highSwapBar = swaps.high;
}

// With the lows as the automatic set, turning mid on stores low and mid; turning it off again
// leaves low alone, which is stored as absent.
void SetEntry::setSwapping(SwapBand band, bool on) {
    SwapBands bands = swappedBands.value_or(TransitionPlanner::automaticSwappedBands);
    if (on) bands.insert(band);
    else bands.erase(band);
    if (bands == TransitionPlanner::automaticSwappedBands) swappedBands.reset();
    else swappedBands = std::move(bands);
}

SetEntry SetEntry::split(std::int64_t bar) {
    SetEntry piece;
    piece.id = Uuid::random();
    piece.file = file;
    piece.cueInBar = bar;
    piece.cueOutBar = cueOutBar;
    // The piece must have taken the old cue out before this line overwrites it. Splitting 0 to 64
    // at 32 gives 0 to 32 and 32 to 64; an open cue out stays open in the piece.
    cueOutBar = bar;
    return piece;
}

void SetEntry::resetTransitionIn() {
    overlapBars.reset();
    bassSwapBar.reset();
    midSwapBar.reset();
    highSwapBar.reset();
    swappedBands.reset();
    fadeInBars.reset();
    fadeOutBars.reset();
}

std::optional<std::int64_t> SetEntry::*SetEntry::swapBar(SwapBand band) {
    switch (band) {
    case SwapBand::low: return &SetEntry::bassSwapBar;
    case SwapBand::mid: return &SetEntry::midSwapBar;
    case SwapBand::high: return &SetEntry::highSwapBar;
    }
    // Reached for a value outside the three enumerators; callers still get a usable member
    // pointer.
    return &SetEntry::bassSwapBar;
}

void to_json(Json& json, const SetEntry& entry) {
    json = Json::object();
    json["id"] = entry.id;
    json["file"] = entry.file;
    JsonCoding::putOptional(json, "cueInBar", entry.cueInBar);
    JsonCoding::putOptional(json, "cueOutBar", entry.cueOutBar);
    JsonCoding::putOptional(json, "overlapBars", entry.overlapBars);
    JsonCoding::putOptional(json, "bassSwapBar", entry.bassSwapBar);
    JsonCoding::putOptional(json, "midSwapBar", entry.midSwapBar);
    JsonCoding::putOptional(json, "highSwapBar", entry.highSwapBar);
    JsonCoding::putOptional(json, "swappedBands", entry.swappedBands);
    JsonCoding::putOptional(json, "fadeInBars", entry.fadeInBars);
    JsonCoding::putOptional(json, "fadeOutBars", entry.fadeOutBars);
}

void from_json(const Json& json, SetEntry& entry) {
    // Decoding into a local leaves `entry` untouched when a key throws, and clears old values
    // whose keys are absent.
    SetEntry decoded;
    decoded.id = JsonCoding::required<Uuid>(json, "id");
    decoded.file = JsonCoding::required<FileUrl>(json, "file");
    decoded.cueInBar = JsonCoding::optional<std::int64_t>(json, "cueInBar");
    decoded.cueOutBar = JsonCoding::optional<std::int64_t>(json, "cueOutBar");
    decoded.overlapBars = JsonCoding::optional<std::int64_t>(json, "overlapBars");
    decoded.bassSwapBar = JsonCoding::optional<std::int64_t>(json, "bassSwapBar");
    decoded.midSwapBar = JsonCoding::optional<std::int64_t>(json, "midSwapBar");
    decoded.highSwapBar = JsonCoding::optional<std::int64_t>(json, "highSwapBar");
    decoded.swappedBands = JsonCoding::optional<SwapBands>(json, "swappedBands");
    decoded.fadeInBars = JsonCoding::optional<std::int64_t>(json, "fadeInBars");
    decoded.fadeOutBars = JsonCoding::optional<std::int64_t>(json, "fadeOutBars");
    entry = std::move(decoded);
}
