/*
 * Picks the bars where a track can be entered or left and works out how long a transition, its
 * fades and its low swap take. peakEntry and peakExits gather section boundaries and pass them to
 * nearest, which filters and orders them by their share of the track. The length functions turn
 * plain bar counts into other bar counts, and automaticBassSwap scores possible swap bars by the
 * kicks of both tracks. Nothing is kept between calls, so each result depends on the arguments and
 * the header's constants alone.
 */
#include "set/TransitionPlanner.h"

#include "set/BarArithmetic.h"

#include <algorithm>
#include <cmath>

namespace TransitionPlanner {

namespace {

bool isPeak(Phase phase) { return peakPhases.contains(phase); }

// The sum, in 32-bit floats and in bar order, of the kicks at the four bars from `first`;
// bars outside the list count 0.
float kickWindow(const std::vector<float>& kicks, std::int64_t first) {
    float sum = 0;
    for (std::int64_t k = 0; k < kickWindowBars; ++k) {
        const std::int64_t bar = BarArithmetic::sum(first, k);
        if (bar >= 0 && bar < static_cast<std::int64_t>(kicks.size())) sum += kicks[static_cast<std::size_t>(bar)];
    }
    return sum;
}

std::int64_t distanceBetween(std::int64_t a, std::int64_t b) {
    // The sign is turned through BarArithmetic as well, because a plain -d would overflow for the
    // smallest 64-bit value.
    const std::int64_t d = BarArithmetic::difference(a, b);
    return d < 0 ? BarArithmetic::difference(0, d) : d;
}

}  // namespace

std::int64_t barCount(const TrackAnalysis& analysis) {
    const double bars = (analysis.duration - analysis.grid.firstDownbeat) / analysis.grid.barDuration();
    // The floor of 1 matters to peakEntry, which hands this count to nearest as a divisor. A track
    // of 99.75 bars counts as 99.
    return std::max<std::int64_t>(1, BarArithmetic::truncated(bars));
}

std::vector<Candidate> nearest(std::vector<Candidate> candidates, double target, std::int64_t barCount) {
    struct Scored {
        Candidate candidate;
        double distance;
    };
    std::vector<Scored> kept;
    kept.reserve(candidates.size());
    for (const Candidate& c : candidates) {
        // Both operands become doubles first, since integer division would turn nearly every share
        // into 0. With 100 bars and target 0.25, bar 32 is 0.07 away and stays, while bar 45 is
        // 0.20 away and goes. A barCount of 0 gives infinity or NaN, and neither passes the test
        // below.
        const double distance = std::fabs(static_cast<double>(c.bar) / static_cast<double>(barCount) - target);
        if (distance <= acceptedDistance) kept.push_back({c, distance});
    }
    std::sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.candidate.bar < b.candidate.bar;
    });
    std::vector<Candidate> result;
    result.reserve(kept.size());
    for (const Scored& s : kept) result.push_back(s.candidate);
    return result;
}

std::optional<PeakEntry> peakEntry(const TrackAnalysis& analysis, std::int64_t phraseBars) {
    const std::int64_t offset = analysis.grid.phraseOffsetBars;
    const std::int64_t twoPhrases = BarArithmetic::product(shortestPhrases, phraseBars);
    std::vector<Candidate> candidates;
    // Writing the bound as i + 1 < size keeps an empty list from wrapping the unsigned size
    // around, as size - 1 would.
    for (std::size_t i = 0; i + 1 < analysis.sections.size(); ++i) {
        const Section& s = analysis.sections[i];
        const Section& next = analysis.sections[i + 1];
        // Groove followed by drop is no entry, since both are peaks. With offset 1 and 8-bar
        // phrases, a peak must start at bar 17 or later.
        if (!isPeak(s.phase) && isPeak(next.phase) && BarArithmetic::difference(next.startBar, offset) >= twoPhrases)
            candidates.push_back({next.startBar, BarArithmetic::difference(next.startBar, s.startBar)});
    }
    const auto sorted = nearest(std::move(candidates), entryTarget, barCount(analysis));
    if (sorted.empty()) return std::nullopt;
    const Candidate& first = sorted.front();
    return PeakEntry{first.bar, first.length, BarArithmetic::difference(first.bar, offset)};
}

std::vector<Candidate> peakExits(const TrackAnalysis& analysis, std::int64_t barCount) {
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i + 1 < analysis.sections.size(); ++i) {
        const Section& s = analysis.sections[i];
        const Section& next = analysis.sections[i + 1];
        // A peak that is the last section gives no exit, because nothing follows it. The candidate
        // is the peak's own end, whereas peakEntry takes the next section's start.
        if (isPeak(s.phase) && !isPeak(next.phase))
            candidates.push_back({s.endBar, BarArithmetic::difference(s.endBar, s.startBar)});
    }
    return nearest(std::move(candidates), exitTarget, barCount);
}

std::optional<std::int64_t> outroLength(const TrackAnalysis& analysis, std::int64_t cueOut) {
    if (analysis.sections.empty() || analysis.sections.back().phase != Phase::outro) return std::nullopt;
    const Section& outro = analysis.sections.back();
    // An outro over bars 96 to 112 with cue out 104 gives 8; a cue out of 90 lies before the outro
    // and gives 0 rather than -6.
    return std::max<std::int64_t>(0, BarArithmetic::difference(std::min(outro.endBar, cueOut), outro.startBar));
}

std::int64_t transitionLength(std::int64_t limit, std::int64_t phraseBars) {
    // The minimum is applied last and so outranks the limit. With 8-bar phrases, limit 40 is cut
    // to 32 and gives 4 phrases, limit 20 gives 2, and limit 5 gives 0 phrases, raised to 2, thus
    // 16 bars.
    const std::int64_t phrases = std::max(shortestPhrases, BarArithmetic::quotient(std::min(limit, longestBars), phraseBars));
    return BarArithmetic::product(phrases, phraseBars);
}

std::int64_t automaticFadeBars(std::int64_t overlap) {
    const std::int64_t quarter = BarArithmetic::truncated(std::round(static_cast<double>(overlap) * 0.25));
    // The cap comes after the floor, so an overlap of 0 yields 0, not 1. An overlap of 10 gives
    // 2.5, rounded to 3.
    return std::min(std::max<std::int64_t>(quarter, 1), overlap);
}

std::int64_t automaticBassSwap(std::int64_t overlap, const TrackAnalysis* outgoing, std::int64_t outgoingCueOut,
                               const TrackAnalysis* incoming, std::int64_t incomingCueIn, std::int64_t phraseBars) {
    const std::int64_t half = overlap / 2;
    // These tests also protect the code below: the overlap range bounds the reserve and the loop,
    // and phraseBars of at least 1 keeps the remainder from dividing by zero.
    if (!outgoing || !incoming || outgoing->kickPresence.empty() || incoming->kickPresence.empty() ||
        overlap < shortestSwapSearch || overlap > longestSwapSearch || phraseBars < 1)
        return half;

    std::vector<std::int64_t> candidates;
    candidates.reserve(static_cast<std::size_t>(overlap / swapCandidateStep + 1));
    for (std::int64_t c = swapCandidateStep; c < overlap; c += swapCandidateStep) candidates.push_back(c);
    // The middle joins only when the 4-bar steps missed it, so no bar is listed twice. Overlap 10
    // gives 4, 8 and then 5.
    if (half % swapCandidateStep != 0) candidates.push_back(half);
    // Nearest to the middle first, the earlier bar first at equal distance: overlap 16 gives 8, 4,
    // 12. The tie rule of the scoring loop depends on this order.
    std::sort(candidates.begin(), candidates.end(), [half](std::int64_t a, std::int64_t b) {
        const std::int64_t da = a > half ? a - half : half - a;
        const std::int64_t db = b > half ? b - half : half - b;
        return da != db ? da < db : a < b;
    });

    // The outgoing track's bar where the transition begins.
    const std::int64_t start = BarArithmetic::difference(outgoingCueOut, overlap);
    const std::int64_t incomingOffset = incoming->grid.phraseOffsetBars;
    std::int64_t best = half;
    float bestScore = 0;
    bool first = true;
    for (std::int64_t c : candidates) {
        // The outgoing window ends just before the swap and the incoming one begins at it. With
        // cue out 112, overlap 16 and c = 8, the outgoing bars are 100 to 103; with cue in 0, the
        // incoming bars are 8 to 11.
        const std::int64_t outgoingFirst = BarArithmetic::difference(BarArithmetic::sum(start, c), kickWindowBars);
        const float out = outgoingKickWeight * kickWindow(outgoing->kickPresence, outgoingFirst);
        const float in = incomingKickWeight * kickWindow(incoming->kickPresence, BarArithmetic::sum(incomingCueIn, c));
        // The weight is negative, so this lowers the score: 4 bars off the middle of 16 costs
        // 0.125, slightly more than the phrase bonus of 0.1 wins back.
        const float penalty = (static_cast<float>(distanceBetween(c, half)) * distanceWeight) / static_cast<float>(overlap);
        float score = out + in + penalty;
        // The swap falls on a phrase start of the incoming track.
        if (BarArithmetic::difference(BarArithmetic::sum(incomingCueIn, c), incomingOffset) % phraseBars == 0)
            score += phraseBonus;
        // A later candidate must score strictly higher, so the middle (first) wins every tie.
        if (first || score > bestScore) {
            best = c;
            bestScore = score;
            first = false;
        }
    }
    return best;
}

}  // namespace TransitionPlanner
