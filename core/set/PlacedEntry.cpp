/*
 * Computes where a track of the set begins, ends and overlaps its neighbours, and what a drag or a
 * new transition length turns those bars into. The edit methods are const: they limit the asked
 * change and return the resulting bars, leaving it to the caller to store them. trimmingStart and
 * trimmingEnd hold the basic limits, and the sliding, edge and resize edits build on them. Sums
 * and differences go through BarArithmetic, so extreme bars saturate instead of wrapping. The last
 * two functions convert an entry to and from JSON.
 */
#include "set/PlacedEntry.h"

#include "set/BarArithmetic.h"
#include "config/Clamped.h"

#include <algorithm>
#include <utility>

// Stores the values as given; bar limits are applied by the edit methods, not here.
PlacedEntry::PlacedEntry(Uuid id, FileUrl file, std::int64_t startBar, std::int64_t cueInBar, std::int64_t cueOutBar,
                         std::int64_t overlapBars, const Swaps& swaps, SwapBands unswappedBands, std::int64_t fadeInBars,
                         std::int64_t fadeOutBars, std::int64_t barCount, std::optional<BeatGrid> grid)
    : id(id),
      file(std::move(file)),
      startBar(startBar),
      cueInBar(cueInBar),
      cueOutBar(cueOutBar),
      overlapBars(overlapBars),
      bassSwapBar(swaps.bass),
      midSwapBar(swaps.mid),
      highSwapBar(swaps.high),
      unswappedBands(std::move(unswappedBands)),
      fadeInBars(fadeInBars),
      fadeOutBars(fadeOutBars),
      barCount(barCount),
      grid(grid) {}

// The set bar on which the track's own bar 0 falls: start 40 with cue in 8 gives 32.
std::int64_t PlacedEntry::trackOrigin() const { return BarArithmetic::difference(startBar, cueInBar); }

std::int64_t PlacedEntry::endBar() const { return BarArithmetic::sum(startBar, lengthBars()); }

std::int64_t PlacedEntry::lengthBars() const { return BarArithmetic::difference(cueOutBar, cueInBar); }

namespace {

using BarArithmetic::difference;
using BarArithmetic::quotient;
using BarArithmetic::sum;

// The largest overlap `previous` can give the entry after it while keeping one bar of its
// own after its incoming transition.
std::int64_t room(const PlacedEntry& previous) {
    // Cue in 0, overlap 8 and cue out 64 give 64 - 9 = 55. The result is negative when the entry
    // is already too short.
    return difference(previous.cueOutBar, sum(sum(previous.cueInBar, previous.overlapBars), 1));
}

// Bars by which `previous` plays past its last whole bar (negative when it ends before it).
std::int64_t outgoingOverrun(const PlacedEntry& previous) { return difference(previous.cueOutBar, previous.barCount); }

// The overlap an entry that starts before its bar 0 needs at least.
std::int64_t incomingLead(const PlacedEntry& entry) { return entry.cueInBar < 0 ? difference(1, entry.cueInBar) : 0; }

std::int64_t overlapOf(const PlacedEntry* entry) { return entry != nullptr ? entry->overlapBars : 0; }

// Each present swap bar limited to lower...upper; absent ones stay absent.
Swaps clampedSwaps(const Swaps& swaps, std::int64_t shift, std::int64_t upper) {
    // Swap bars count from the start of the transition, so a start moved `shift` bars later lowers
    // them: with shift 3 and upper 5, bar 4 becomes 1 and bar 2 becomes 0.
    const auto one = [&](const std::optional<std::int64_t>& bar) -> std::optional<std::int64_t> {
        if (!bar) return std::nullopt;
        return clamped<std::int64_t>(difference(*bar, shift), 0, upper);
    };
    return Swaps{one(swaps.bass), one(swaps.mid), one(swaps.high)};
}

void setSwapBars(PlacedEntry& entry, const Swaps& swaps) {
    entry.bassSwapBar = swaps.bass;
    entry.midSwapBar = swaps.mid;
    entry.highSwapBar = swaps.high;
}

}  // namespace

// Each half must keep a bar outside its transition. Cue in 0, cue out 64 and overlaps of 16 on
// both sides allow 17 to 47; a track too short for that has no range.
std::optional<PlacedEntry::BarRange> PlacedEntry::splitRange(const PlacedEntry* next) const {
    const std::int64_t lower = sum(sum(cueInBar, overlapBars), 1);
    const std::int64_t upper = difference(difference(cueOutBar, overlapOf(next)), 1);
    if (upper < lower) return std::nullopt;
    return BarRange{lower, upper};
}

std::int64_t PlacedEntry::mixInBar(const PlacedEntry& previous) const { return difference(previous.cueOutBar, overlapBars); }

// Bars of the previous track on which this entry may start. The upper end lets the overlap finish
// with the audio (64 bars, overlap 16: bar 48), but never falls below the lower end.
PlacedEntry::BarRange PlacedEntry::mixInRange(const PlacedEntry& previous) const {
    const std::int64_t lower = sum(sum(previous.cueInBar, previous.overlapBars), 1);
    return BarRange{lower, std::max(lower, difference(previous.barCount, overlapBars))};
}

// The inverse of mixInBar, after limiting `bar` to mixInRange: the overlap keeps its length and
// the previous cue out follows it.
std::int64_t PlacedEntry::previousCueOut(std::int64_t bar, const PlacedEntry& previous) const {
    const BarRange range = mixInRange(previous);
    return sum(clamped(bar, range.lower, range.upper), overlapBars);
}

PlacedEntry::Silence PlacedEntry::transitionSilence(const PlacedEntry& previous) const {
    return Silence{std::max<std::int64_t>(0, outgoingOverrun(previous)), std::max<std::int64_t>(0, difference(0, cueInBar))};
}

// A positive change starts the track later and shortens the overlap by as much; a negative one
// does the reverse. Cue in plus overlap stays constant, so the transition still ends on the same
// bar of this track.
PlacedEntry::StartChange PlacedEntry::trimmingStart(std::int64_t bars, const PlacedEntry& previous) const {
    const std::int64_t overrun = outgoingOverrun(previous);
    // Growing stops at the previous track's room or at this track's bar 0. With overlap 8, room 20
    // and cue in 16 the limit is max(-12, -16) = -12. A cue in already below 0 cannot go earlier.
    const std::int64_t lower =
        cueInBar < 0 ? 0 : std::min<std::int64_t>(0, std::max(difference(overlapBars, room(previous)), difference(0, cueInBar)));
    // The overlap keeps covering the previous track's overrun plus one bar.
    const std::int64_t floor = overrun > 0 ? sum(overrun, 1) : 0;
    const std::int64_t upper = std::max<std::int64_t>(0, difference(overlapBars, floor));
    const std::int64_t d = std::min(upper, std::max(bars, lower));
    const std::int64_t overlap = difference(overlapBars, d);
    return StartChange{sum(cueInBar, d), overlap, clampedSwaps(swaps(), d, overlap)};
}

// The next entry's overlap changes by the same bars as this cue out, so its start stays in place
// until the overlap reaches `least`.
PlacedEntry::EndChange PlacedEntry::trimmingEnd(std::int64_t bars, const PlacedEntry* next) const {
    // Capped at the present overlap, so that a change of 0 never lengthens a transition already
    // shorter than the lead.
    const std::int64_t least = next != nullptr ? std::min(incomingLead(*next), next->overlapBars) : 0;
    const std::int64_t lower = std::min<std::int64_t>(0, difference(sum(sum(overlapBars, 1), least), lengthBars()));
    std::int64_t upper = difference(std::max(barCount, cueOutBar), cueOutBar);
    // The next track must keep one bar of its own beyond the longer overlap.
    if (next != nullptr) upper = std::min(upper, difference(difference(next->lengthBars(), 1), next->overlapBars));
    upper = std::max<std::int64_t>(0, upper);
    const std::int64_t d = std::min(upper, std::max(bars, lower));

    EndChange result{sum(cueOutBar, d), std::nullopt, std::nullopt};
    if (next != nullptr) {
        const std::int64_t nextOverlap = std::max(least, sum(next->overlapBars, d));
        result.nextOverlap = nextOverlap;
        result.nextSwaps = clampedSwaps(next->swaps(), 0, nextOverlap);
    }
    return result;
}

// Works on copies, because each step's limits depend on what the step before changed. Half of the
// change goes to the previous track's end, the rest to this entry's start, and what the start
// could not take goes back to the end.
PlacedEntry::TransitionChange PlacedEntry::resizingTransition(std::int64_t length, const PlacedEntry& previous) const {
    PlacedEntry before = previous;
    PlacedEntry self = *this;
    // Moves the previous track's end, never below what this entry's lead needs.
    const auto trimEnd = [&](std::int64_t amount) {
        // Without this limit the cue out would go on moving after the overlap has stopped
        // shrinking. With overlap 5 and lead 4, an amount of -3 becomes -1.
        const std::int64_t a =
            std::max(amount, std::min<std::int64_t>(0, difference(incomingLead(self), self.overlapBars)));
        const EndChange r = before.trimmingEnd(a, &self);
        before.cueOutBar = r.cueOut;
        if (r.nextOverlap && r.nextSwaps) {
            self.overlapBars = *r.nextOverlap;
            setSwapBars(self, *r.nextSwaps);
        }
    };
    // Moves this entry's start earlier by `amount` (later when negative).
    const auto growStart = [&](std::int64_t amount) {
        const StartChange r = self.trimmingStart(difference(0, amount), before);
        self.startBar = sum(self.startBar, difference(r.cueIn, self.cueInBar));
        self.cueInBar = r.cueIn;
        self.overlapBars = r.overlap;
        setSwapBars(self, r.swaps);
    };
    const std::int64_t wanted = std::max<std::int64_t>(0, length);
    // From 8 to 13 bars: the end takes 5 / 2 = 2, the start the other 3. If the start has only 1
    // bar left before its bar 0, the last call asks the end for 2 more.
    trimEnd(quotient(difference(wanted, self.overlapBars), 2));
    growStart(difference(wanted, self.overlapBars));
    trimEnd(difference(wanted, self.overlapBars));
    return TransitionChange{before.cueOutBar, self.cueInBar, self.overlapBars, self.swaps()};
}

// Finds the limits by trying: it asks for no transition and for both tracks' combined length, and
// takes the overlaps at which resizing stops.
PlacedEntry::BarRange PlacedEntry::transitionLengths(const PlacedEntry& previous) const {
    const std::int64_t longest = sum(previous.lengthBars(), lengthBars());
    return BarRange{resizingTransition(0, previous).overlap, resizingTransition(longest, previous).overlap};
}

// Never shortens the present overlap, and covers the previous track's overrun plus one bar: an
// overrun of 2 makes a request for 1 bar give 3. If the tracks have no space for that, the overlap
// stays as it is.
std::int64_t PlacedEntry::openingTransition(std::int64_t length, const PlacedEntry& previous) const {
    const std::int64_t overrun = std::max<std::int64_t>(0, outgoingOverrun(previous));
    const std::int64_t maxLength = std::min(room(previous), difference(lengthBars(), 1));
    if (overrun >= maxLength) return overlapBars;
    return std::min(std::max({overlapBars, length, sum(overrun, 1)}), std::max(maxLength, overlapBars));
}

// Moves the audio under a fixed cue out, so dragging later lowers the cue in. Dragging earlier
// without a transition opens one instead.
PlacedEntry::StartChange PlacedEntry::sliding(std::int64_t bars, const PlacedEntry& previous) const {
    if (overlapBars == 0 && bars < 0) {
        const std::int64_t overlap = openingTransition(difference(0, bars), previous);
        return StartChange{cueInBar, overlap, Swaps::automatic(overlap)};
    }
    const std::int64_t wanted = difference(cueInBar, bars);
    // Not below 0 (or below a cue in that is already negative), and one bar after the
    // incoming transition (or where it is when it is further already).
    const std::int64_t highest = std::max(difference(difference(cueOutBar, 1), overlapBars), cueInBar);
    const std::int64_t cueIn = std::min(highest, std::max(std::min<std::int64_t>(cueInBar, 0), wanted));
    // Bars the audio could not follow because it reached bar 0; they shorten the transition. Cue
    // in 4 and overlap 8 dragged by 6 give cue in 0 and overlap 6. Only the overlap and swaps of
    // the trim are used, not its cue in.
    const std::int64_t excess = std::max<std::int64_t>(0, difference(cueIn, wanted));
    const StartChange r = trimmingStart(excess, previous);
    return StartChange{cueIn, r.overlap, r.swaps};
}

PlacedEntry::StartChange PlacedEntry::trimmingLeadingEdge(std::int64_t bars, const PlacedEntry& previous,
                                                         const PlacedEntry* next) const {
    if (overlapBars == 0 && bars < 0) return sliding(bars, previous);
    StartChange r = trimmingStart(bars, previous);
    // What the shortened transition did not absorb. With cue in 0, overlap 4, no overrun and a
    // drag of 10, the trim takes 4 and leaves 6.
    const std::int64_t rest = difference(bars, difference(r.cueIn, cueInBar));
    if (rest > 0) {
        // The transition is at its shortest; the drag goes on trimming the track's own start.
        const std::int64_t latest = difference(difference(difference(cueOutBar, 1), r.overlap), overlapOf(next));
        r.cueIn = std::max(r.cueIn, std::min(sum(r.cueIn, rest), latest));
    }
    return r;
}

// For an entry with no transition before it: the cue in stops at bar 0 going earlier, and going
// later leaves one bar before the next transition.
std::int64_t PlacedEntry::firstCueIn(std::int64_t bars, const PlacedEntry* next) const {
    const std::int64_t upper = std::max<std::int64_t>(0, difference(difference(lengthBars(), 1), overlapOf(next)));
    const std::int64_t lower = std::min<std::int64_t>(0, difference(0, cueInBar));
    return sum(cueInBar, std::min(upper, std::max(bars, lower)));
}

PlacedEntry::EndChange PlacedEntry::trimmingTrailingEdge(std::int64_t bars, const PlacedEntry* next) const {
    const EndChange r = trimmingEnd(bars, next);
    const std::int64_t rest = difference(bars, difference(r.cueOut, cueOutBar));
    if (next != nullptr && next->overlapBars == 0 && r.nextOverlap && rest > 0) {
        // Past the end of the audio, before a track without a transition: open one.
        PlacedEntry self = *this;
        self.cueOutBar = r.cueOut;
        PlacedEntry following = *next;
        following.overlapBars = *r.nextOverlap;
        // With 64 bars of audio, cue out 62 and a drag of 6, the trim gives 2 bars of overlap and
        // leaves 4, so 6 are asked for here.
        const std::int64_t overlap = following.openingTransition(sum(*r.nextOverlap, rest), self);
        return EndChange{r.cueOut, overlap, Swaps::automatic(overlap)};
    }
    return r;
}

// Shifts the transition along both tracks with its length unchanged; the previous cue out and this
// cue in move together until the cue in reaches its own limit.
PlacedEntry::TransitionMove PlacedEntry::movingTransition(std::int64_t bars, const PlacedEntry& previous) const {
    const std::int64_t spare = std::max<std::int64_t>(0, difference(overlapBars, 1));
    const std::int64_t lower = std::min<std::int64_t>(0, difference(mixInRange(previous).lower, mixInBar(previous)));
    // This entry keeps one bar after the transition, and the previous one may run past its
    // last whole bar by at most `spare` bars.
    const std::int64_t upper = std::max<std::int64_t>(
        0, std::min(difference(difference(difference(cueOutBar, 1), overlapBars), cueInBar),
                    difference(sum(previous.barCount, spare), previous.cueOutBar)));
    const std::int64_t d = std::min(upper, std::max(bars, lower));
    // The cue in stops at -spare, which leaves one bar of audio inside the overlap. With overlap 8
    // and cue in 2, a move of -12 changes the cue in by only -9, to -7.
    const std::int64_t cueInChange = std::max(d, std::min<std::int64_t>(0, difference(difference(0, spare), cueInBar)));
    return TransitionMove{sum(previous.cueOutBar, d), sum(cueInBar, cueInChange)};
}

void to_json(Json& json, const PlacedEntry& entry) {
    json = Json::object();
    json["id"] = entry.id;
    json["file"] = entry.file;
    json["startBar"] = entry.startBar;
    json["cueInBar"] = entry.cueInBar;
    json["cueOutBar"] = entry.cueOutBar;
    json["overlapBars"] = entry.overlapBars;
    JsonCoding::putOptional(json, "bassSwapBar", entry.bassSwapBar);
    JsonCoding::putOptional(json, "midSwapBar", entry.midSwapBar);
    JsonCoding::putOptional(json, "highSwapBar", entry.highSwapBar);
    json["unswappedBands"] = entry.unswappedBands;
    json["fadeInBars"] = entry.fadeInBars;
    json["fadeOutBars"] = entry.fadeOutBars;
    json["barCount"] = entry.barCount;
    JsonCoding::putOptional(json, "grid", entry.grid);
}

void from_json(const Json& json, PlacedEntry& entry) {
    // Decoding into a local keeps `entry` unchanged if a field throws partway.
    PlacedEntry decoded;
    decoded.id = JsonCoding::required<Uuid>(json, "id");
    decoded.file = JsonCoding::required<FileUrl>(json, "file");
    decoded.startBar = JsonCoding::required<std::int64_t>(json, "startBar");
    decoded.cueInBar = JsonCoding::required<std::int64_t>(json, "cueInBar");
    decoded.cueOutBar = JsonCoding::required<std::int64_t>(json, "cueOutBar");
    decoded.overlapBars = JsonCoding::required<std::int64_t>(json, "overlapBars");
    decoded.bassSwapBar = JsonCoding::optional<std::int64_t>(json, "bassSwapBar");
    decoded.midSwapBar = JsonCoding::optional<std::int64_t>(json, "midSwapBar");
    decoded.highSwapBar = JsonCoding::optional<std::int64_t>(json, "highSwapBar");
    decoded.unswappedBands = JsonCoding::required<SwapBands>(json, "unswappedBands");
    decoded.fadeInBars = JsonCoding::required<std::int64_t>(json, "fadeInBars");
    decoded.fadeOutBars = JsonCoding::required<std::int64_t>(json, "fadeOutBars");
    decoded.barCount = JsonCoding::required<std::int64_t>(json, "barCount");
    decoded.grid = JsonCoding::optional<BeatGrid>(json, "grid");
    entry = std::move(decoded);
}
