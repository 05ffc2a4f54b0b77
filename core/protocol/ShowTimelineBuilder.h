#pragma once

#include "feed/ShowTimeline.h"
#include "config/CamelotKey.h"
#include "analysis/TrackAnalysis.h"
#include "config/Uuid.h"
#include "set/SetLayout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

// Turns the set as the planner resolved it, and what the application knows of each track,
// into the show the visuals receive over the feed. No I/O, no state.
namespace ShowTimelineBuilder {

// What the caller knows of one track of the set, keyed by the set entry's id.
struct TrackInfo {
    std::shared_ptr<const TrackAnalysis> analysis;  // none while the track is not analysed
    std::string title;
    std::optional<std::string> artist;
    std::optional<CamelotKey> key;
    std::optional<std::int64_t> energy;     // 1 to 10
};

// Tracks whose cue span is longer than this are left out of the show: no audio file is that
// long (65536 bars last over five hours at 200 bpm), and every shown bar costs a kick value
// on the feed. Only a damaged analysis record claims such a span.
inline constexpr std::int64_t longestTrackBars = 65536;

// The part of the show of one placed entry; none for an entry the show leaves out (below).
std::optional<ShowTrack> track(const PlacedEntry& entry, const TrackInfo& info);

// The show of `layout`. Entries without a beat grid or analysis, with an empty cue span or
// one longer than `longestTrackBars`, are left out (but still count towards `totalBars`). Requires layout.bpm > 0 and a record
// in `tracks` for every entry; a broken guarantee stops the program.
ShowTimeline build(const SetLayout& layout, const std::unordered_map<Uuid, TrackInfo>& tracks);

// "8A" for 8 minor, "11B" for 11 major.
std::string keyText(const CamelotKey& key);

}  // namespace ShowTimelineBuilder
