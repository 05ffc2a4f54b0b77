#pragma once

#include "analysis/Phase.h"
#include "analysis/TrackAnalysis.h"
#include "set/SwapBand.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// The rules the planner applies to one track or one transition, and their constants. All
// are pure functions of their arguments: any thread may call them. Bars are whole bars;
// integer division rounds toward zero; fractions of a track are 64-bit floats.
namespace TransitionPlanner {

// The bands a transition swaps when its entry leaves the choice open.
inline const SwapBands automaticSwappedBands{SwapBand::low};
// The phases that count as a track's peak.
inline const std::set<Phase> peakPhases{Phase::groove, Phase::drop};

inline constexpr double entryTarget = 0.25;         // share of a track where it is entered
inline constexpr double exitTarget = 0.75;          // share of a track where it is left
inline constexpr double acceptedDistance = 0.15;    // from a target share
inline constexpr std::int64_t shortestPhrases = 2;  // transitions last at least two phrases …
inline constexpr std::int64_t longestBars = 32;     // … and at most 32 bars, in whole phrases
inline constexpr std::int64_t shortestSwapSearch = 8;  // bars; shorter transitions swap in the middle
inline constexpr std::int64_t swapCandidateStep = 4;   // bars between candidate low-swap bars
inline constexpr std::int64_t kickWindowBars = 4;
inline constexpr float outgoingKickWeight = 0.25f;
inline constexpr float incomingKickWeight = 0.25f;
inline constexpr float distanceWeight = -0.5f;
inline constexpr float phraseBonus = 0.1f;
// Transitions longer than this keep the middle as their low swap: no pair of real tracks
// allows one, and it bounds the search for sets whose cue points are absurd.
inline constexpr std::int64_t longestSwapSearch = 65536;

// A place in a track where a transition can begin or end (`bar`) and the length of the
// section leading there or ending there (`length`).
struct Candidate {
    std::int64_t bar = 0;
    std::int64_t length = 0;
    bool operator==(const Candidate&) const = default;
};

// Where a track can be entered on its way into a peak: the bar where the peak starts, the
// length of the section before it (`lead`) and the bars from the phrase offset to the peak
// (`room`).
struct PeakEntry {
    std::int64_t bar = 0;
    std::int64_t lead = 0;
    std::int64_t room = 0;
    bool operator==(const PeakEntry&) const = default;
};

// Whole bars of an analysed track from its first downbeat: (duration − firstDownbeat) /
// barDuration cut toward zero, and at least 1.
std::int64_t barCount(const TrackAnalysis& analysis);

// The candidates whose share bar / barCount lies within `acceptedDistance` of `target`,
// nearest first; equal distances put the smaller bar first.
std::vector<Candidate> nearest(std::vector<Candidate> candidates, double target, std::int64_t barCount);

// Where a peak section follows a non-peak one at least two phrases after the phrase offset,
// the one nearest a quarter of the track; nullopt when there is none.
std::optional<PeakEntry> peakEntry(const TrackAnalysis& analysis, std::int64_t phraseBars);

// The ends of peak sections followed by a non-peak section, near three quarters of the
// track, nearest first.
std::vector<Candidate> peakExits(const TrackAnalysis& analysis, std::int64_t barCount);

// The bars of the track's closing outro section that play before `cueOut` (at least 0);
// nullopt when the last section is not an outro or there are no sections.
std::optional<std::int64_t> outroLength(const TrackAnalysis& analysis, std::int64_t cueOut);

// The transition length for a limit of `limit` bars: whole phrases, at least two, at most
// 32 bars rounded down to whole phrases.
std::int64_t transitionLength(std::int64_t limit, std::int64_t phraseBars);

// The automatic length of the incoming fade-in and the outgoing fade-out of a transition:
// a quarter of it rounded half away from zero, at least 1, at most the transition.
std::int64_t automaticFadeBars(std::int64_t overlap);

// The automatic low-swap bar of a transition of `overlap` bars from an outgoing track (its
// analysis, or nullptr, and its cue out) into an incoming one (analysis or nullptr, cue in):
// the middle, unless both tracks have kick lists and the transition lasts 8 bars or more,
// when the bar (every 4 bars, or the middle) with the most kicks before the swap on the
// outgoing side and after it on the incoming side wins, closer to the middle and on an
// incoming phrase start being better.
std::int64_t automaticBassSwap(std::int64_t overlap, const TrackAnalysis* outgoing, std::int64_t outgoingCueOut,
                               const TrackAnalysis* incoming, std::int64_t incomingCueIn, std::int64_t phraseBars);

}  // namespace TransitionPlanner
