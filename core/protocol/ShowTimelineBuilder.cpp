/*
 * Converts a resolved set layout into the timeline the visuals draw. `build` walks the placed
 * entries in layout order, looks up the record of each and hands both to `track`, which moves
 * sections and kick values from track bars to set bars and clips them to the cue span. Entries for
 * which `track` returns nothing are skipped.
 */
#include "protocol/ShowTimelineBuilder.h"

#include "set/BarArithmetic.h"

#include <algorithm>
#include <cstdlib>

namespace ShowTimelineBuilder {

namespace {

ShowPhase showPhase(Phase phase) {
    switch (phase) {
    case Phase::intro: return ShowPhase::intro;
    case Phase::groove: return ShowPhase::groove;
    case Phase::buildup: return ShowPhase::buildup;
    case Phase::drop: return ShowPhase::drop;
    case Phase::breakdown: return ShowPhase::breakdown;
    case Phase::outro: return ShowPhase::outro;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about a phase left out.
    return ShowPhase::intro;
}

}  // namespace

// Bar values come from set files and analysis records on disk: sums and differences of them
// saturate instead of wrapping.
std::optional<ShowTrack> track(const PlacedEntry& entry, const TrackInfo& info) {
    using namespace BarArithmetic;
    if (!entry.grid || !info.analysis) return std::nullopt;
    const std::int64_t span = difference(entry.cueOutBar, entry.cueInBar);
    if (span <= 0 || span > longestTrackBars) return std::nullopt;
    const std::int64_t startBar = entry.startBar;
    const std::int64_t endBar = sum(entry.startBar, span);
    // A saturated sum lies closer to the start than the span; past this check the kick vector has
    // exactly one value per shown bar.
    if (endBar - startBar != span) return std::nullopt;  // at the end of the bar range
    // An entry at set bar 100 with its cue-in at track bar 8 has shift 92.
    const std::int64_t shift = difference(entry.startBar, entry.cueInBar);  // track bar + shift = set bar

    std::vector<ShowSection> sections;
    for (const Section& s : info.analysis->sections) {
        // With set bars 100 to 132 shown and shift 92, a section from 0 to 16 maps to 92 to 108
        // and is cut to 100 to 108. One wholly outside ends up with start >= end and is dropped.
        const std::int64_t start = std::max(sum(s.startBar, shift), startBar);
        const std::int64_t end = std::min(sum(s.endBar, shift), endBar);
        if (start < end) sections.emplace_back(showPhase(s.phase), start, end);
    }

    const std::vector<float>& kicks = info.analysis->kickPresence;
    std::vector<float> kick(static_cast<size_t>(span), 0.0f);
    for (std::int64_t b = startBar; b < endBar; ++b) {
        const std::int64_t t = difference(b, shift);
        // Bars without an analysed kick value keep the 0 they were filled with.
        if (t >= 0 && t < static_cast<std::int64_t>(kicks.size())) kick[static_cast<size_t>(b - startBar)] = kicks[static_cast<size_t>(t)];
    }

    // Both the swap bar and the overlap length count from the entry's start, hence the same sum.
    const std::int64_t bassBar = sum(entry.startBar, entry.bassSwapBar.value_or(entry.overlapBars));
    std::optional<std::string> key;
    if (info.key) key = keyText(*info.key);
    return ShowTrack(entry.id, info.title, info.artist, key, info.energy, startBar, endBar, bassBar, std::move(sections),
                     std::move(kick));
}

std::string keyText(const CamelotKey& key) {
    return std::to_string(key.number) + (key.mode == CamelotKey::Mode::minor ? "A" : "B");
}

ShowTimeline build(const SetLayout& layout, const std::unordered_map<Uuid, TrackInfo>& tracks) {
    // Negated so that a NaN tempo stops the program too.
    if (!(layout.bpm > 0)) std::abort();
    std::vector<ShowTrack> shown;
    for (const PlacedEntry& entry : layout.entries) {
        const auto info = tracks.find(entry.id);
        if (info == tracks.end()) std::abort();
        if (auto t = track(entry, info->second)) shown.push_back(std::move(*t));
    }
    return ShowTimeline(layout.bpm, layout.totalBars(), std::move(shown));
}

}  // namespace ShowTimelineBuilder
