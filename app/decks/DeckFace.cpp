/*
 * Works out from a clip list and a transport time what each deck shows, how a clip stands against
 * its transitions, and which bar and phrase it is in. ClipSpan turns set seconds into bars since
 * the clip's start, and the rest builds on that: faces scans the clips lane by lane, current
 * reuses a stored pair while it still fits the clips, DeckMoment classifies the time, and DeckBars
 * counts bars for a face. Nothing here keeps state between calls.
 */
#include "app/decks/DeckFace.h"

#include <cmath>
#include <unordered_set>

namespace {

// x truncated towards zero as a whole number of bars; 0 for a value no bar count can hold.
std::int64_t wholeBars(double x) {
    // Casting a double outside the 64-bit range to an integer is undefined behaviour; 1e15 lies
    // well inside that range.
    if (!std::isfinite(x) || std::abs(x) > 1e15) return 0;
    return static_cast<std::int64_t>(std::trunc(x));
}

// Rounds up, so a started bar counts as a whole one: 3.2 gives 4, while 3.0 stays 3. Values that
// wholeBars turns into 0 give 0 here too.
std::int64_t barsUp(double x) {
    if (!std::isfinite(x) || std::abs(x) > 1e15) return 0;
    return static_cast<std::int64_t>(std::ceil(x));
}

// Division rounding down, for bars below the phrase offset.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    // C++ division truncates towards zero, so a negative quotient with a remainder comes out one
    // too high: -3 / 8 gives 0 and is corrected to -1, while -8 / 8 stays -1. `b` must not be 0.
    const std::int64_t quotient = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

}  // namespace

// ---- ClipSpan

double ClipSpan::start(const TimelineClip& clip) {
    return clip.barDuration * static_cast<double>(clip.placed.startBar);
}

std::int64_t ClipSpan::lengthBars(const TimelineClip& clip) {
    return clip.placed.cueOutBar - clip.placed.cueInBar;
}

double ClipSpan::end(const TimelineClip& clip) {
    return start(clip) + clip.barDuration * static_cast<double>(lengthBars(clip));
}

double ClipSpan::barsPlayed(const TimelineClip& clip, double time) {
    // A bar duration of 0 gives an infinity or NaN here; wholeBars maps those to 0, and DeckMoment
    // tests for them before going on.
    return (time - start(clip)) / clip.barDuration;
}

bool ClipSpan::sounds(const TimelineClip& clip, double time) {
    // The end is excluded, so where one clip ends exactly as another starts, only the later one
    // sounds at that instant.
    return start(clip) <= time && time < end(clip);
}

// ---- DeckFace

std::optional<Phase> DeckFace::phaseAt(const TimelineClip& clip, std::int64_t bar) {
    if (!clip.analysis) return std::nullopt;
    // Section ends are excluded as well: with sections 0 to 16 and 16 to 32, bar 16 belongs to the
    // second.
    for (const Section& section : clip.analysis->sections)
        if (section.startBar <= bar && bar < section.endBar) return section.phase;
    return std::nullopt;
}

std::vector<DeckFace> DeckFace::faces(const std::vector<TimelineClip>& clips, double time) {
    std::vector<DeckFace> faces(2);
    for (int lane = 0; lane < 2; ++lane) {
        DeckFace& face = faces[static_cast<std::size_t>(lane)];
        const TimelineClip* upcoming = nullptr;
        const TimelineClip* last = nullptr;
        const TimelineClip* sounding = nullptr;
        for (const TimelineClip& clip : clips) {
            // A track that cannot sound takes no time: the deck shows the one heard next.
            if (clip.lane != lane || !clip.placed.sounds()) continue;
            if (ClipSpan::sounds(clip, time)) {
                // The first sounding clip in list order wins, even if a later clip of the lane
                // sounds at the same time.
                sounding = &clip;
                break;
            }
            // Relies on the clips being in set order: the first one that has not begun is taken as
            // the next, and `last` ends up as the final clip of the lane.
            if (upcoming == nullptr && time < ClipSpan::start(clip)) upcoming = &clip;
            last = &clip;
        }
        if (sounding != nullptr) {
            face.clip = sounding->placed.id;
            face.onAir = true;
            // Bars played count from the cue-in, while sections use track bars: a clip with cue-in
            // bar 8 that has played 2.6 bars is looked up at bar 10.
            face.phase = phaseAt(*sounding, sounding->placed.cueInBar + wholeBars(ClipSpan::barsPlayed(*sounding, time)));
            continue;
        }
        // Without a sounding clip the scan above saw the whole lane.
        const TimelineClip* shown = upcoming != nullptr ? upcoming : last;
        if (shown == nullptr) continue;
        face.clip = shown->placed.id;
        face.phase = phaseAt(*shown, shown->placed.cueInBar);
    }
    return faces;
}

std::vector<DeckFace> DeckFace::current(const std::vector<DeckFace>& stored, const std::vector<TimelineClip>& clips,
                                        double time) {
    // Checks only that the stored clips still fit the list, not that they are the right ones for
    // `time`. A valid pair comes back with the on-air flags and phases it was stored with.
    if (stored.size() == 2) {
        std::unordered_set<Uuid> ids;
        ids.reserve(clips.size());
        bool laneHasClips[2] = {false, false};
        for (const TimelineClip& clip : clips) {
            if (!clip.placed.sounds()) continue;
            ids.insert(clip.placed.id);
            laneHasClips[clip.lane == 0 ? 0 : 1] = true;
        }
        // A face names no clip only while its lane has none: faces kept from an empty set do
        // not stand for a set that now has clips.
        bool valid = true;
        for (std::size_t lane = 0; lane < 2; ++lane) {
            const DeckFace& face = stored[lane];
            valid = valid && (face.clip ? ids.contains(*face.clip) : !laneHasClips[lane]);
        }
        if (valid) return stored;
    }
    return faces(clips, time);
}

// ---- DeckMoment

DeckMoment DeckMoment::mixingIn(std::int64_t bar, std::int64_t of) {
    DeckMoment moment;
    moment.kind = Kind::mixingIn;
    moment.bar = bar;
    moment.of = of;
    return moment;
}

DeckMoment DeckMoment::mixingOut(std::int64_t barsLeft) {
    DeckMoment moment;
    moment.kind = Kind::mixingOut;
    moment.barsLeft = barsLeft;
    return moment;
}

DeckMoment DeckMoment::mixOutAhead(std::int64_t bars, double seconds) {
    DeckMoment moment;
    moment.kind = Kind::mixOutAhead;
    moment.bars = bars;
    moment.seconds = seconds;
    return moment;
}

DeckMoment::DeckMoment(const TimelineClip& clip, double time) {
    const double x = ClipSpan::barsPlayed(clip, time);
    // The negated comparison also catches a NaN bar duration, which `<= 0` would let through.
    // Returning early leaves the default kind, `playing`.
    if (!(clip.barDuration > 0) || !std::isfinite(x)) return;
    const auto length = static_cast<double>(ClipSpan::lengthBars(clip));
    const std::int64_t incoming = clip.placed.overlapBars;
    // Tested before the outgoing transition, so the incoming one wins where the two overlap. At
    // 1.5 bars into an 8-bar overlap the result is bar 2 of 8.
    if (!clip.isFirst && incoming >= 1 && x < static_cast<double>(incoming)) {
        *this = mixingIn(wholeBars(x) + 1, incoming);
        return;
    }
    if (!clip.next || clip.next->overlapBars < 1) return;
    // For a 32-bar clip whose successor overlaps it by 8, the mix-out begins at bar 24. At x =
    // 20.5 it is 3.5 bars ahead, shown as 4; at x = 25.5 there are 6.5 bars left, shown as 7.
    const double mixOut = length - static_cast<double>(clip.next->overlapBars);
    if (x >= mixOut) {
        *this = mixingOut(barsUp(length - x));
        return;
    }
    *this = mixOutAhead(barsUp(mixOut - x), clip.barDuration * (mixOut - x));
}

// ---- DeckBars

std::int64_t DeckBars::currentBar(const TimelineClip& clip, const DeckFace& face, double time) {
    if (!face.onAir) return 1;
    return wholeBars(ClipSpan::barsPlayed(clip, time)) + 1;
}

std::int64_t DeckBars::trackBar(const TimelineClip& clip, const DeckFace& face, double time) {
    return clip.placed.cueInBar + currentBar(clip, face, time) - 1;
}

std::int64_t DeckBars::phraseOffset(const TimelineClip& clip) {
    return clip.analysis ? clip.analysis->grid.phraseOffsetBars : 0;
}

std::int64_t DeckBars::phraseIndex(std::int64_t trackBar, std::int64_t offset, std::int64_t phraseBars) {
    // The remainder takes the sign of the dividend: track bar 1 with offset 4 and 8-bar phrases
    // gives -3, which is moved up to 5. `phraseBars` must be positive.
    const std::int64_t remainder = (trackBar - offset) % phraseBars;
    return remainder < 0 ? remainder + phraseBars : remainder;
}

std::int64_t DeckBars::phraseNumber(std::int64_t trackBar, std::int64_t offset, std::int64_t phraseBars) {
    // Subtracting the phrase of track bar 0 cancels the offset's effect on the numbering. With
    // offset 4 and 8-bar phrases, bar 0 gives -1 + 1 + 1 = 1 and bar 4 gives 0 + 1 + 1 = 2.
    return floorDivide(trackBar - offset, phraseBars) - floorDivide(-offset, phraseBars) + 1;
}
