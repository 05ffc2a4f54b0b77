#pragma once

#include "analysis/Phase.h"
#include "app/timeline/TimelineClip.h"
#include "config/Uuid.h"

#include <cstdint>
#include <optional>
#include <vector>

// Where a clip lies on the transport's axis (set seconds): it starts at barDuration ×
// startBar, lasts cueOutBar − cueInBar set bars and sounds while start ≤ t < end.
namespace ClipSpan {
double start(const TimelineClip& clip);
double end(const TimelineClip& clip);
std::int64_t lengthBars(const TimelineClip& clip);
// Set bars since the clip's start at `time` (negative before it).
double barsPlayed(const TimelineClip& clip, double time);
// start ≤ time < end.
bool sounds(const TimelineClip& clip, double time);
}  // namespace ClipSpan

// What one deck shows at a moment: the clip of its lane sounding now, else the next one of its
// lane, else the lane's last; whether that clip is on air; and the song phase at the deck's
// track bar. Clips of no length (tracks that cannot sound) are never shown. A face list always
// holds two faces, lane 0 first. Pure; main thread or not.
struct DeckFace {
    std::optional<Uuid> clip;    // absent when the lane has no clip at all
    bool onAir = false;
    std::optional<Phase> phase;  // absent without clip, analysis or a section holding the bar

    bool operator==(const DeckFace&) const = default;

    // The two faces of `clips` (the set's clips in set order) at `time` set seconds.
    static std::vector<DeckFace> faces(const std::vector<TimelineClip>& clips, double time);
    // `stored` when it is a pair whose clips are all still among `clips` and sound (and whose
    // faces without a clip belong to lanes without such clips), else the faces of `clips` at
    // `time`: a deck never names a clip that has left the set or can no longer sound, nor stays
    // empty for a lane that has one.
    static std::vector<DeckFace> current(const std::vector<DeckFace>& stored, const std::vector<TimelineClip>& clips,
                                         double time);
    // The phase of the first section of the clip's analysis holding track bar `bar`.
    static std::optional<Phase> phaseAt(const TimelineClip& clip, std::int64_t bar);
};

// Where a sounding clip stands against its own transitions.
struct DeckMoment {
    enum class Kind {
        mixingIn,     // inside its incoming transition: bar `bar` (from 1) of `of`
        mixingOut,    // inside its outgoing transition: `barsLeft` whole or partial bars to its end
        mixOutAhead,  // its outgoing transition begins in `bars` bars (rounded up), `seconds` s
        playing,      // no outgoing transition follows
    };
    Kind kind = Kind::playing;
    std::int64_t bar = 0;
    std::int64_t of = 0;
    std::int64_t barsLeft = 0;
    std::int64_t bars = 0;
    double seconds = 0;

    DeckMoment() = default;
    // The moment of `clip` at `time` set seconds. A clip without a usable bar duration or a
    // time that is not a number is `playing`.
    DeckMoment(const TimelineClip& clip, double time);

    static DeckMoment mixingIn(std::int64_t bar, std::int64_t of);
    static DeckMoment mixingOut(std::int64_t barsLeft);
    static DeckMoment mixOutAhead(std::int64_t bars, double seconds);

    // The outgoing transition begins within one phrase: the deck is emphasised.
    bool isMixDue(std::int64_t phraseBars) const { return kind == Kind::mixOutAhead && bars <= phraseBars; }

    bool operator==(const DeckMoment&) const = default;
};

// A deck's bars and phrases at a time, from its clip and face.
namespace DeckBars {
// The bar of the clip playing, from 1: ⌊barsPlayed⌋ + 1 on air, else 1.
std::int64_t currentBar(const TimelineClip& clip, const DeckFace& face, double time);
// The track bar playing: cueInBar + currentBar − 1 (the cue-in bar when not on air).
std::int64_t trackBar(const TimelineClip& clip, const DeckFace& face, double time);
// The analysis grid's phrase offset: phrases start at track bars offset + k × phraseBars
// (0 without analysis), as the timeline draws them.
std::int64_t phraseOffset(const TimelineClip& clip);
// Index of `trackBar` within its phrase, 0 … phraseBars − 1, also below the offset.
std::int64_t phraseIndex(std::int64_t trackBar, std::int64_t offset, std::int64_t phraseBars);
// The phrase holding `trackBar`, from 1, numbered so that the phrase holding track bar 0 is
// phrase 1 whatever the offset.
std::int64_t phraseNumber(std::int64_t trackBar, std::int64_t offset, std::int64_t phraseBars);
}  // namespace DeckBars
