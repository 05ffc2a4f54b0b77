/*
 * Places the entries of a set on a common bar timeline and answers questions about the result.
 * Planning runs front to back: placing one entry also decides the wished transition length and cue
 * in of the next, and these are carried into the next round, where the length is cut to the room
 * there is. Choices the user made take precedence over planned values, within the limits applied
 * at placement. The queries work on finished entries and treat the time an entry sounds as
 * half-open, so at its end bar it has stopped. Others carry a listening position over from an
 * older layout to a new one.
 */
#include "set/SetLayout.h"

#include "set/BarArithmetic.h"
#include "set/TransitionPlanner.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using BarArithmetic::difference;
using BarArithmetic::product;
using BarArithmetic::quotient;
using BarArithmetic::sum;

// The last whole phrase end of an analysed track: the largest phrase offset + k × phrase
// length (k ≥ 1) not above the bar count, or the bar count when not even one phrase fits.
std::int64_t phraseEnd(const TrackAnalysis& analysis, std::int64_t barCount, std::int64_t phraseBars) {
    const std::int64_t offset = analysis.grid.phraseOffsetBars;
    // With offset 2, 35 bars and phrases of 8, 33 / 8 gives 4 phrases and an end at 2 + 32 = 34.
    // With 7 bars no phrase fits, the sum stays at 2 and the bar count 7 is returned.
    const std::int64_t end = sum(offset, product(quotient(difference(barCount, offset), phraseBars), phraseBars));
    return end > offset ? end : barCount;
}

// What placing one entry decides about the transition into the next one.
struct Carried {
    // A wish, not the final length: an `overlapBars` of the next entry replaces it, and `planned`
    // shortens it to the available room.
    std::int64_t length;
    std::int64_t cueIn;
};

// Both stay empty when there is no following entry or it continues the same file; the cue out then
// falls back to the last phrase end.
struct LookAhead {
    std::optional<std::int64_t> plannedCueOut;
    std::optional<Carried> carried;
};

// Step 4 of placing an entry: the next transition's length and the next track's cue in,
// and this entry's cue out when it leaves through a peak exit.
LookAhead lookAhead(const SetEntry& entry, const TrackAnalysis* analysis, std::int64_t barCount, std::int64_t cueIn,
                    std::int64_t overlap, std::int64_t lastPhraseEnd, const SetEntry& next, const TrackAnalysis* nextAnalysis,
                    std::int64_t phraseBars) {
    namespace Planner = TransitionPlanner;

    // The entry side of the next track.
    std::optional<Planner::PeakEntry> peak;
    // A peak entry determines the cue in, so it is considered just when the user left that open.
    if (!next.cueInBar && nextAnalysis) peak = Planner::peakEntry(*nextAnalysis, phraseBars);
    std::optional<std::int64_t> leadLimit;
    std::optional<std::int64_t> roomLimit;
    if (peak) {
        leadLimit = peak->lead;
        // Rounded down to whole phrases: a room of 19 with phrases of 8 counts as 16.
        roomLimit = product(quotient(peak->room, phraseBars), phraseBars);
    } else if (nextAnalysis && !nextAnalysis->sections.empty() && nextAnalysis->sections.front().phase == Phase::intro) {
        const Section& intro = nextAnalysis->sections.front();
        const std::int64_t entered = next.cueInBar.value_or(nextAnalysis->grid.phraseOffsetBars);
        // The bars of intro still ahead at the cue in: an intro from 0 to 16 entered at 4 leaves
        // 12, and one entered at 20 leaves 0.
        leadLimit = std::max<std::int64_t>(0, difference(intro.endBar, std::max(intro.startBar, entered)));
    }
    // The lead caps the wish before `transitionLength` turns it into a length; the room caps the
    // outcome. Both the peak exits and the fallback below go through here, so the next track's
    // limits hold either way.
    const auto lengthFor = [&](std::int64_t limit) {
        if (leadLimit) limit = std::min(limit, *leadLimit);
        std::int64_t length = Planner::transitionLength(limit, phraseBars);
        if (roomLimit) length = std::min(length, *roomLimit);
        return length;
    };

    // The exit side of this track: the nearest peak exit that leaves room for both transitions.
    LookAhead result;
    std::optional<std::int64_t> length;
    if (!entry.cueOutBar && analysis) {
        for (const Planner::Candidate& exit : Planner::peakExits(*analysis, barCount)) {
            const std::int64_t candidateLength = lengthFor(exit.length);
            // The strict comparison keeps at least one bar between the two transitions. With cue
            // in 0, overlap 16 and length 16, an exit at 48 passes (16 < 32) but one at 32 does
            // not (16 < 16). The first candidate that passes is taken.
            if (sum(cueIn, overlap) < difference(exit.bar, candidateLength)) {
                result.plannedCueOut = exit.bar;
                length = candidateLength;
                break;
            }
        }
    }
    if (!length) {
        result.plannedCueOut = entry.cueOutBar.value_or(lastPhraseEnd);
        const std::optional<std::int64_t> outro =
            analysis ? Planner::outroLength(*analysis, *result.plannedCueOut) : std::nullopt;
        // The outro before the cue out sets the wish; without one the next track's lead does, and
        // without that two phrases. The lead still limits an outro that is longer.
        length = lengthFor(outro ? *outro : leadLimit ? *leadLimit : product(2, phraseBars));
    }

    std::int64_t nextCueIn = 0;
    // Starting the next track this far ahead makes its peak fall on the bar where a transition of
    // this length ends: peak 32 and length 16 give cue in 16. A peak earlier than the length gives
    // a negative cue in.
    if (peak) nextCueIn = difference(peak->bar, *length);
    else if (next.cueInBar) nextCueIn = *next.cueInBar;
    else if (nextAnalysis) nextCueIn = nextAnalysis->grid.phraseOffsetBars;
    result.carried = Carried{*length, nextCueIn};
    return result;
}

}  // namespace

// Needs a positive `bpm`, as bar lengths are divided by it. Entries missing from `tracks` are
// planned as unanalysed with no known duration, not as failed.
SetLayout SetLayout::planned(double bpm, const std::vector<SetEntry>& entries, const Tracks& tracks,
                             std::int64_t phraseBars, const SwapBands& swapBands) {
    const auto failed = [&](const SetEntry& entry) {
        const auto found = tracks.find(entry.id);
        return found != tracks.end() && found->second.failed;
    };
    if (std::any_of(entries.begin(), entries.end(), failed)) {
        // The tracks that sound are planned as one set; each failed one takes no time where the
        // set goes on after it (at the next sounding entry's start, else the last one's end).
        std::vector<SetEntry> sounding;
        std::copy_if(entries.begin(), entries.end(), std::back_inserter(sounding), [&](const SetEntry& e) { return !failed(e); });
        // The list passed on holds no failed entry, so the recursion ends after one level. Leaving
        // failed tracks out beforehand lets their neighbours be planned as direct neighbours, with
        // a transition between them.
        const SetLayout played = planned(bpm, sounding, tracks, phraseBars, swapBands);
        SetLayout layout{bpm, {}};
        layout.entries.reserve(entries.size());
        std::size_t next = 0;
        for (const SetEntry& entry : entries) {
            if (!failed(entry)) {
                layout.entries.push_back(played.entries[next++]);
                continue;
            }
            // `next` counts the sounding entries already copied, so it indexes the one that
            // follows this gap. Several failed tracks in a row all land on the same bar.
            const std::int64_t at = next < played.entries.size() ? played.entries[next].startBar
                                    : next > 0                   ? played.entries[next - 1].endBar()
                                                                 : 0;
            const std::int64_t cueIn = entry.cueInBar.value_or(0);
            // Equal cue points give length 0, which is what makes `sounds()` false for this entry.
            layout.entries.emplace_back(entry.id, entry.file, at, cueIn, cueIn, 0, Swaps{}, SwapBands{}, 0, 0, 0, std::nullopt);
        }
        return layout;
    }

    SetLayout layout{bpm, {}};
    layout.entries.reserve(entries.size());
    const std::int64_t phrase = std::max<std::int64_t>(1, phraseBars);
    const double setBarSeconds = 240 / bpm;
    // Static because `infoOf` returns a reference, which must outlive the call.
    static const TrackInfo unknownTrack{};
    const auto infoOf = [&](const Uuid& id) -> const TrackInfo& {
        const auto found = tracks.find(id);
        return found == tracks.end() ? unknownTrack : found->second;
    };

    std::optional<Carried> carried;
    const TrackAnalysis* previousAnalysis = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SetEntry& entry = entries[i];
        const TrackInfo& info = infoOf(entry.id);
        const TrackAnalysis* analysis = info.analysis;

        // Without a grid the bars are measured at the set tempo: 100 seconds at 120 BPM, where a
        // bar lasts 2 seconds, make 50 bars. An unknown duration gives 0.
        const std::int64_t barCount = analysis ? TransitionPlanner::barCount(*analysis)
                                               : BarArithmetic::truncated(info.duration.value_or(0) / setBarSeconds);
        // The user's cue in comes first, then the one chosen while placing the previous entry,
        // then the track's phrase offset.
        const std::int64_t cueIn = entry.cueInBar ? *entry.cueInBar
                                   : carried      ? carried->cueIn
                                   : analysis     ? analysis->grid.phraseOffsetBars
                                                  : 0;
        // Still unlimited here; the look-ahead below works with this wish, and the clamping to the
        // real room follows after the cue out is known.
        const std::int64_t overlap = i == 0            ? 0
                                     : entry.overlapBars ? *entry.overlapBars
                                     : carried           ? carried->length
                                                         : 0;
        const std::int64_t lastPhraseEnd = analysis ? phraseEnd(*analysis, barCount, phrase) : barCount;

        // Pieces of a split track that follow each other get no automatic transition.
        LookAhead ahead;
        if (i + 1 < entries.size() && entries[i + 1].file != entry.file) {
            const SetEntry& next = entries[i + 1];
            ahead = lookAhead(entry, analysis, barCount, cueIn, overlap, lastPhraseEnd, next, infoOf(next.id).analysis, phrase);
        }
        // Assigned even when the look-ahead was skipped, so values meant for this entry cannot
        // leak into the next one.
        carried = ahead.carried;

        // At least one bar is kept whatever was chosen: cue in 10 with cue out 6 ends at 11.
        // Without this an entry could get no length and count as a track that cannot sound.
        const std::int64_t cueOut =
            std::max(sum(cueIn, 1), entry.cueOutBar ? *entry.cueOutBar : ahead.plannedCueOut.value_or(lastPhraseEnd));
        const std::optional<BeatGrid> grid = analysis ? std::optional<BeatGrid>(analysis->grid) : std::nullopt;

        if (i == 0) {
            // The first entry has no transition, so its overlap and fades are 0 whatever the set
            // entry says; its low swap bar is set to 0 and the other two stay absent.
            layout.entries.emplace_back(entry.id, entry.file, 0, cueIn, cueOut, 0, Swaps{0, std::nullopt, std::nullopt},
                                        SwapBands{}, 0, 0, barCount, grid);
            previousAnalysis = analysis;
            continue;
        }

        const PlacedEntry& previous = layout.entries.back();
        // The transition stays shorter than this track and than the part of the previous
        // track after its own incoming transition.
        const std::int64_t available =
            std::min(difference(cueOut, cueIn), difference(previous.lengthBars(), previous.overlapBars));
        // Taking one bar off leaves both tracks a bar outside the transition. If this track has 8
        // bars and the previous one 40 with an overlap of 36, 4 are available, and a wish of 16
        // becomes 3. Negative wishes become 0.
        const std::int64_t length = std::max<std::int64_t>(0, std::min(difference(available, 1), overlap));

        const SwapBands& chosen = entry.swappedBands ? *entry.swappedBands : TransitionPlanner::automaticSwappedBands;
        SwapBands swapped;
        SwapBands unswapped;
        // Walks the bands allowed by `swapBands`, so a band the user chose that is not among them
        // ends up in neither set.
        for (SwapBand band : swapBands) (chosen.contains(band) ? swapped : unswapped).insert(band);

        const std::int64_t fade = TransitionPlanner::automaticFadeBars(length);
        std::int64_t automaticLow = length / 2;
        if (swapped.contains(SwapBand::low) && !entry.bassSwapBar)
            automaticLow =
                TransitionPlanner::automaticBassSwap(length, previousAnalysis, previous.cueOutBar, analysis, cueIn, phrase);
        // Limits chosen and automatic bars alike to the transition: with length 16, a chosen 20
        // becomes 16 and -3 becomes 0. It captures the final length, so it has to come after the
        // shortening.
        const auto within = [length](std::optional<std::int64_t> chosenBar, std::int64_t automatic) {
            return std::min(length, std::max<std::int64_t>(0, chosenBar.value_or(automatic)));
        };
        Swaps swaps;
        if (swapped.contains(SwapBand::low)) swaps.bass = within(entry.bassSwapBar, automaticLow);
        // Mids swap one fade length before the end and highs one fade length after the start: with
        // length 16 and a fade of 4, that is bar 12 and bar 4.
        if (swapped.contains(SwapBand::mid)) swaps.mid = within(entry.midSwapBar, difference(length, fade));
        if (swapped.contains(SwapBand::high)) swaps.high = within(entry.highSwapBar, fade);

        // The overlap pulls the start back from the previous end: start 100, length 64 and overlap
        // 16 give bar 148.
        const std::int64_t startBar = difference(sum(previous.startBar, previous.lengthBars()), length);
        layout.entries.emplace_back(entry.id, entry.file, startBar, cueIn, cueOut, length, swaps, std::move(unswapped),
                                    within(entry.fadeInBars, fade), within(entry.fadeOutBars, fade), barCount, grid);
        previousAnalysis = analysis;
    }
    return layout;
}

void to_json(Json& json, const SetLayout& layout) {
    json = Json::object();
    json["bpm"] = layout.bpm;
    json["entries"] = layout.entries;
}

void from_json(const Json& json, SetLayout& layout) {
    // Filled as a local first, so a failed decode leaves `layout` as it was.
    SetLayout decoded;
    decoded.bpm = JsonCoding::required<double>(json, "bpm");
    decoded.entries = JsonCoding::required<std::vector<PlacedEntry>>(json, "entries");
    layout = std::move(decoded);
}

double SetLayout::barDuration(double bpm) { return 240 / bpm; }

double SetLayout::time(double bar) const { return bar * (240 / bpm); }

double SetLayout::bar(double seconds) const { return seconds / (240 / bpm); }

// Takes the latest end instead of the last entry's, so the result does not depend on the order of
// the entries. Seeding from the first entry keeps a negative end from being hidden by the initial
// 0; an empty layout gives 0.
std::int64_t SetLayout::totalBars() const {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::int64_t end = entries[i].endBar();
        if (i == 0 || end > total) total = end;
    }
    return total;
}

// Dropping entries shifts positions, so an index into the result does not fit the full layout.
SetLayout SetLayout::playable() const {
    SetLayout result{bpm, {}};
    result.entries.reserve(entries.size());
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(result.entries), [](const PlacedEntry& entry) { return entry.sounds(); });
    return result;
}

std::optional<std::size_t> SetLayout::previousSounding(const std::vector<PlacedEntry>& entries, std::size_t index) {
    // `index` itself is excluded, and anything past the end searches the whole list. Testing
    // before decrementing lets the unsigned counter stop at 0.
    for (std::size_t i = std::min(index, entries.size()); i-- > 0;) {
        if (entries[i].sounds()) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> SetLayout::nextSounding(const std::vector<PlacedEntry>& entries, std::size_t index) {
    // Returning here also keeps `index + 1` from wrapping around for the largest value.
    if (index >= entries.size()) return std::nullopt;
    for (std::size_t i = index + 1; i < entries.size(); ++i) {
        if (entries[i].sounds()) return i;
    }
    return std::nullopt;
}

// Names the entry that the transition into `index` comes from. The overlap is not examined, so a
// pair that merely touches gives a result too.
std::optional<std::size_t> SetLayout::transitionFrom(const std::vector<PlacedEntry>& entries, std::size_t index) {
    if (index >= entries.size() || !entries[index].sounds()) return std::nullopt;
    return previousSounding(entries, index);
}

double SetLayout::duration() const { return (240 / bpm) * static_cast<double>(totalBars()); }

std::vector<PlacedEntry> SetLayout::heard(double bar) const {
    std::vector<PlacedEntry> result;
    for (const PlacedEntry& entry : entries) {
        // An entry without a grid is left out even while its bars cover the position; `place` does
        // not ask for a grid.
        if (entry.grid && static_cast<double>(entry.startBar) <= bar && bar < static_cast<double>(entry.endBar())) {
            result.push_back(entry);
        }
    }
    return result;
}

std::optional<std::int64_t> SetLayout::trackStart(double bar, bool forward) const {
    // Rounding to the nearest bar makes a position a fraction before a start, such as 47.8 for a
    // start at 48, count as having reached it.
    const std::int64_t r = BarArithmetic::truncated(std::round(bar));
    // A track that cannot sound starts nowhere: the last one's place is the set's end.
    if (forward) {
        std::optional<std::int64_t> next;
        for (const PlacedEntry& entry : entries) {
            if (entry.sounds() && entry.startBar > r && (!next || entry.startBar < *next)) next = entry.startBar;
        }
        return next;
    }
    // Going back takes two steps: find the latest start reached, then the start before it. With
    // starts at 0, 48 and 96, bar 60 leads to 0, not 48. Within the first track its own start is
    // returned, and ahead of it nothing.
    std::optional<std::int64_t> current;
    for (const PlacedEntry& entry : entries) {
        if (entry.sounds() && entry.startBar <= r && (!current || entry.startBar > *current)) current = entry.startBar;
    }
    if (!current) return std::nullopt;
    std::optional<std::int64_t> before;
    for (const PlacedEntry& entry : entries) {
        if (entry.sounds() && entry.startBar < *current && (!before || entry.startBar > *before)) before = entry.startBar;
    }
    return before ? before : current;
}

std::int64_t SetLayout::transitionToEdit(std::int64_t index, const std::vector<PlacedEntry>& entries, double visibleLower,
                                         double visibleUpper) {
    if (index < 0 || index >= static_cast<std::int64_t>(entries.size())) return index;
    const auto at = static_cast<std::size_t>(index);
    const std::optional<std::size_t> following = nextSounding(entries, at);
    if (!transitionFrom(entries, at) || !following) return index;
    const PlacedEntry& entry = entries[at];
    const PlacedEntry& next = entries[*following];
    if (entry.overlapBars < 1) return index;
    const auto start = static_cast<double>(entry.startBar);
    // The entry's own transition wins as long as part of it is in view. With it at 48 to 64 and
    // the next at 96 to 112, a view from 90 to 110 selects the next entry, while one from 60 to
    // 110 stays with `index`.
    if (visibleUpper > start && visibleLower < start + static_cast<double>(entry.overlapBars)) return index;
    const auto nextStart = static_cast<double>(next.startBar);
    if (next.overlapBars < 1 || visibleUpper <= nextStart) return index;
    return visibleLower < nextStart + static_cast<double>(next.overlapBars) ? static_cast<std::int64_t>(*following) : index;
}

std::optional<double> SetLayout::suggestedBPM(std::vector<double> tempos) {
    // Only damaged analysis records hold such tempos, and the planner needs a positive one.
    std::erase_if(tempos, [](double tempo) {
        // Works in half BPM: doubling may overflow to infinity, and a tempo that would round to 0
        // has to go as well. NaN fails the test too, which the sort below depends on.
        const double halves = tempo + tempo;
        return !(std::isfinite(halves) && std::round(halves) > 0);
    });
    if (tempos.empty()) return std::nullopt;
    std::sort(tempos.begin(), tempos.end());
    // For an even count this is the upper of the two middle values, not their mean: 120, 124, 128
    // and 130 give 128. The result is rounded to half a BPM, so 124.3 becomes 124.5.
    const double x = tempos[tempos.size() / 2];
    return std::round(x + x) * 0.5;
}

// Finds the one distance by which everything heard at `bar` moved, so that playback can continue
// at `bar` plus the result with the same music. Nullopt means no single distance fits.
std::optional<std::int64_t> SetLayout::shift(const SetLayout& older, double bar) const {
    const std::vector<PlacedEntry> before = older.heard(bar);
    std::unordered_map<Uuid, const PlacedEntry*> byId;
    for (const PlacedEntry& entry : entries) byId.emplace(entry.id, &entry);

    std::optional<std::int64_t> common;
    for (const PlacedEntry& old : before) {
        const auto found = byId.find(old.id);
        if (found == byId.end()) return std::nullopt;
        const PlacedEntry& now = *found->second;
        if (!(now.file == old.file) || now.grid != old.grid) return std::nullopt;
        // Comparing origins instead of starts follows the audio itself: an entry that went from
        // start 10, cue in 0 to start 14, cue in 4 has origin 10 both times and has not moved.
        const std::int64_t moved = difference(now.trackOrigin(), old.trackOrigin());
        if (common && *common != moved) return std::nullopt;
        common = moved;
    }
    // With nothing heard before, the distance is 0 and the test below requires silence at that bar
    // in this layout too.
    const std::int64_t s = common.value_or(0);

    std::vector<Uuid> wanted;
    for (const PlacedEntry& entry : before) wanted.push_back(entry.id);
    std::vector<Uuid> found;
    // Matching distances are not enough: another track may now sound there, or an old one may have
    // been trimmed away. The ids are sorted and made unique because list order and repeats do not
    // matter.
    for (const PlacedEntry& entry : heard(bar + static_cast<double>(s))) found.push_back(entry.id);
    std::sort(wanted.begin(), wanted.end());
    std::sort(found.begin(), found.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (wanted != found) return std::nullopt;
    return s;
}

std::optional<SetLayout::Place> SetLayout::place(double bar) const {
    const PlacedEntry* found = nullptr;
    // During a transition two entries cover the bar and the later start wins; on equal starts it
    // is the one further down the list.
    for (const PlacedEntry& entry : entries)
        if (static_cast<double>(entry.startBar) <= bar && bar < static_cast<double>(entry.endBar()) &&
            (!found || entry.startBar >= found->startBar))
            found = &entry;
    if (!found) return std::nullopt;
    return Place{found->id, bar - static_cast<double>(found->startBar)};
}

std::optional<double> SetLayout::barOf(const Place& place) const {
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const PlacedEntry& e) { return e.id == place.entry; });
    if (entry == entries.end() || !entry->sounds()) return std::nullopt;
    // An entry that became shorter limits the offset: 40 bars into one now 32 long gives its end.
    // The `sounds()` test above keeps the upper bound of the clamp positive.
    return static_cast<double>(entry->startBar) +
           std::clamp(place.offsetBars, 0.0, static_cast<double>(entry->lengthBars()));
}

std::optional<double> SetLayout::followed(const SetLayout& older, double bar) const {
    const std::optional<Place> held = older.place(bar);
    if (!held) return std::nullopt;
    if (const std::optional<double> here = barOf(*held)) return here;
    // Always found, since `held` was taken from the same older layout.
    const auto gone = std::find_if(older.entries.begin(), older.entries.end(), [&](const PlacedEntry& e) { return e.id == held->entry; });
    // When the held entry is gone or no longer sounds, the position moves to the start of the
    // nearest later entry, in the old order, that still sounds here. Earlier entries are not
    // tried.
    for (auto after = std::next(gone); after != older.entries.end(); ++after)
        if (const std::optional<double> here = barOf(Place{after->id, 0})) return here;
    return std::nullopt;
}
