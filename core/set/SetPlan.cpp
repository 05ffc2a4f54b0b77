#include "set/SetPlan.h"

#include "set/BarArithmetic.h"
#include "set/SetLayoutChange.h"
#include "set/TransitionPlanner.h"

#include <algorithm>

namespace {

using BarArithmetic::difference;
using BarArithmetic::product;
using BarArithmetic::quotient;
using BarArithmetic::sum;
using Carried = SetPlan::Carried;

// The last whole phrase end of an analysed track: the largest phrase offset + k × phrase
// length (k ≥ 1) not above the bar count, or the bar count when not even one phrase fits.
std::int64_t phraseEnd(const TrackAnalysis& analysis, std::int64_t barCount, std::int64_t phraseBars) {
    const std::int64_t offset = analysis.grid.phraseOffsetBars;
    const std::int64_t end = sum(offset, product(quotient(difference(barCount, offset), phraseBars), phraseBars));
    return end > offset ? end : barCount;
}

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
    if (!next.cueInBar && nextAnalysis) peak = Planner::peakEntry(*nextAnalysis, phraseBars);
    std::optional<std::int64_t> leadLimit;
    std::optional<std::int64_t> roomLimit;
    if (peak) {
        leadLimit = peak->lead;
        roomLimit = product(quotient(peak->room, phraseBars), phraseBars);
    } else if (nextAnalysis && !nextAnalysis->sections.empty() && nextAnalysis->sections.front().phase == Phase::intro) {
        const Section& intro = nextAnalysis->sections.front();
        const std::int64_t entered = next.cueInBar.value_or(nextAnalysis->grid.phraseOffsetBars);
        leadLimit = std::max<std::int64_t>(0, difference(intro.endBar, std::max(intro.startBar, entered)));
    }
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
        length = lengthFor(outro ? *outro : leadLimit ? *leadLimit : product(2, phraseBars));
    }

    std::int64_t nextCueIn = 0;
    if (peak) nextCueIn = difference(peak->bar, *length);
    else if (next.cueInBar) nextCueIn = *next.cueInBar;
    else if (nextAnalysis) nextCueIn = nextAnalysis->grid.phraseOffsetBars;
    result.carried = Carried{*length, nextCueIn};
    return result;
}

}  // namespace

// One pass of planning over the source from some entry on, into a plan being built: the
// entries before that entry are already in the plan, and `carried`, `previous` and
// `previousAnalysis` are what planning them left for the next entry that sounds. Entries of
// tracks that cannot sound take no time: the others are planned as though they were not
// there, and each of them gets an entry of no length at the bar where the set goes on (the
// start of the next entry that sounds, else the end of the last one, else 0).
class SetPlan::Planner {
public:
    Planner(const SetPlan::Source& source, SetPlan& plan, SetLayout& layout, double bpm)
        : source_(source), plan_(plan), layout_(layout), phrase_(std::max<std::int64_t>(1, plan.phraseBars_)),
          setBarSeconds_(240 / bpm) {}

    std::optional<Carried> carried;
    std::optional<std::size_t> previous;  // the last entry placed that sounds
    const TrackAnalysis* previousAnalysis = nullptr;

    // Places entry `index` (which must be the next one of the plan).
    void place(std::size_t index) {
        const SetEntry& entry = source_.entry(index);
        const SetLayout::TrackInfo info = source_.track(index);
        if (info.failed) {
            const std::int64_t cueIn = entry.cueInBar.value_or(0);
            layout_.entries.emplace_back(entry.id, entry.file, 0, cueIn, cueIn, 0, Swaps{}, SwapBands{}, 0, 0, 0, std::nullopt);
            plan_.carried_.emplace_back(std::nullopt);
            waiting_.push_back(index);
            return;
        }
        placeSounding(index, entry, info.analysis, info.duration);
        for (const std::size_t failed : waiting_) layout_.entries[failed].startBar = layout_.entries[index].startBar;
        waiting_.clear();
    }

    // Gives the entries of no length still waiting for the next start the set's end, `end`.
    void finish(std::int64_t end) {
        for (const std::size_t failed : waiting_) layout_.entries[failed].startBar = end;
        waiting_.clear();
    }
    // The end of the set so far: the end of the last entry placed that sounds, 0 without one.
    std::int64_t end() const { return previous ? layout_.entries[*previous].endBar() : 0; }

private:
    // The next entry after `index` that sounds; none at the end of the set.
    std::optional<std::size_t> nextSounding(std::size_t index) const {
        for (std::size_t i = index + 1; i < source_.count; ++i)
            if (!source_.track(i).failed) return i;
        return std::nullopt;
    }

    void placeSounding(std::size_t index, const SetEntry& entry, const TrackAnalysis* analysis, std::optional<double> duration) {
        const bool first = !previous;
        const std::int64_t barCount = analysis ? TransitionPlanner::barCount(*analysis)
                                               : BarArithmetic::truncated(duration.value_or(0) / setBarSeconds_);
        const std::int64_t cueIn = entry.cueInBar ? *entry.cueInBar
                                   : carried      ? carried->cueIn
                                   : analysis     ? analysis->grid.phraseOffsetBars
                                                  : 0;
        const std::int64_t overlap = first               ? 0
                                     : entry.overlapBars ? *entry.overlapBars
                                     : carried           ? carried->length
                                                         : 0;
        const std::int64_t lastPhraseEnd = analysis ? phraseEnd(*analysis, barCount, phrase_) : barCount;

        // Pieces of a split track that follow each other get no automatic transition.
        LookAhead ahead;
        if (const std::optional<std::size_t> next = nextSounding(index)) {
            const SetEntry& following = source_.entry(*next);
            if (following.file != entry.file)
                ahead = lookAhead(entry, analysis, barCount, cueIn, overlap, lastPhraseEnd, following,
                                  source_.track(*next).analysis, phrase_);
        }
        plan_.carried_.push_back(carried);
        carried = ahead.carried;

        const std::int64_t cueOut =
            std::max(sum(cueIn, 1), entry.cueOutBar ? *entry.cueOutBar : ahead.plannedCueOut.value_or(lastPhraseEnd));
        const std::optional<BeatGrid> grid = analysis ? std::optional<BeatGrid>(analysis->grid) : std::nullopt;

        if (first) {
            layout_.entries.emplace_back(entry.id, entry.file, 0, cueIn, cueOut, 0, Swaps{0, std::nullopt, std::nullopt},
                                         SwapBands{}, 0, 0, barCount, grid);
        } else {
            const PlacedEntry& before = layout_.entries[*previous];
            // The transition stays shorter than this track and than the part of the previous
            // track after its own incoming transition.
            const std::int64_t available = std::min(difference(cueOut, cueIn), difference(before.lengthBars(), before.overlapBars));
            const std::int64_t length = std::max<std::int64_t>(0, std::min(difference(available, 1), overlap));

            const SwapBands& chosen = entry.swappedBands ? *entry.swappedBands : TransitionPlanner::automaticSwappedBands;
            SwapBands swapped;
            SwapBands unswapped;
            for (SwapBand band : plan_.swapBands_) (chosen.contains(band) ? swapped : unswapped).insert(band);

            const std::int64_t fade = TransitionPlanner::automaticFadeBars(length);
            std::int64_t automaticLow = length / 2;
            if (swapped.contains(SwapBand::low) && !entry.bassSwapBar)
                automaticLow = TransitionPlanner::automaticBassSwap(length, previousAnalysis, before.cueOutBar, analysis, cueIn, phrase_);
            const auto within = [length](std::optional<std::int64_t> chosenBar, std::int64_t automatic) {
                return std::min(length, std::max<std::int64_t>(0, chosenBar.value_or(automatic)));
            };
            Swaps swaps;
            if (swapped.contains(SwapBand::low)) swaps.bass = within(entry.bassSwapBar, automaticLow);
            if (swapped.contains(SwapBand::mid)) swaps.mid = within(entry.midSwapBar, difference(length, fade));
            if (swapped.contains(SwapBand::high)) swaps.high = within(entry.highSwapBar, fade);

            const std::int64_t startBar = difference(sum(before.startBar, before.lengthBars()), length);
            layout_.entries.emplace_back(entry.id, entry.file, startBar, cueIn, cueOut, length, swaps, std::move(unswapped),
                                         within(entry.fadeInBars, fade), within(entry.fadeOutBars, fade), barCount, grid);
        }
        previous = index;
        previousAnalysis = analysis;
    }

    const SetPlan::Source& source_;
    SetPlan& plan_;
    SetLayout& layout_;
    std::int64_t phrase_;
    double setBarSeconds_;
    std::vector<std::size_t> waiting_;  // entries of no length before the next one that sounds
};

SetPlan SetPlan::planned(double bpm, const Source& source, std::int64_t phraseBars, const SwapBands& swapBands) {
    SetPlan plan;
    plan.phraseBars_ = phraseBars;
    plan.swapBands_ = swapBands;
    auto layout = std::make_shared<SetLayout>(SetLayout{bpm, {}});
    layout->entries.reserve(source.count);
    plan.carried_.reserve(source.count);
    Planner planner(source, plan, *layout, bpm);
    for (std::size_t i = 0; i < source.count; ++i) planner.place(i);
    planner.finish(planner.end());
    plan.layout_ = std::move(layout);
    return plan;
}

SetPlan SetPlan::replanned(const Source& source, std::size_t from, std::size_t previousEnd, std::size_t end) const {
    const SetLayout& old = *layout_;
    const std::size_t oldCount = old.entries.size();
    if (from > previousEnd || previousEnd > oldCount || from > end || end > source.count || oldCount - previousEnd != source.count - end)
        return planned(old.bpm, source, phraseBars_, swapBands_);

    // The entry before the change that sounds looks ahead into the change, so planning starts
    // right after the sounding entry before that one, with what was carried into it.
    const auto soundingBefore = [&](std::size_t index) -> std::optional<std::size_t> {
        while (index-- > 0)
            if (!source.track(index).failed) return index;
        return std::nullopt;
    };
    const std::optional<std::size_t> lookingAhead = soundingBefore(from);
    const std::optional<std::size_t> before = lookingAhead ? soundingBefore(*lookingAhead) : std::nullopt;
    const std::size_t start = before ? *before + 1 : 0;

    SetPlan plan;
    plan.phraseBars_ = phraseBars_;
    plan.swapBands_ = swapBands_;
    auto layout = std::make_shared<SetLayout>(SetLayout{old.bpm, {}});
    layout->entries.reserve(source.count);
    plan.carried_.reserve(source.count);
    layout->entries.assign(old.entries.begin(), old.entries.begin() + static_cast<std::ptrdiff_t>(start));
    plan.carried_.assign(carried_.begin(), carried_.begin() + static_cast<std::ptrdiff_t>(start));

    Planner planner(source, plan, *layout, old.bpm);
    if (lookingAhead) planner.carried = carried_[*lookingAhead];
    planner.previous = before;
    planner.previousAnalysis = before ? source.track(*before).analysis : nullptr;

    for (std::size_t i = start; i < source.count; ++i) {
        // Past the change, once the entry before this one that sounds was planned as it was
        // (moved by whole bars) and carries the same into it, the rest is the old plan moved
        // by as many bars.
        if (i >= end && planner.previous && *planner.previous >= end && !source.track(i).failed) {
            const std::size_t at = i - end + previousEnd;
            const std::size_t was = *planner.previous - end + previousEnd;
            const std::int64_t shift = difference(layout->entries[*planner.previous].startBar, old.entries[was].startBar);
            if (planner.carried == carried_[at] &&
                SetLayoutChange::Moving::sameMoved(old.entries[was], layout->entries[*planner.previous], shift)) {
                planner.finish(sum(old.entries[at].startBar, shift));
                for (std::size_t k = at; k < oldCount; ++k) {
                    layout->entries.push_back(old.entries[k]);
                    layout->entries.back().startBar = sum(old.entries[k].startBar, shift);
                }
                plan.carried_.insert(plan.carried_.end(), carried_.begin() + static_cast<std::ptrdiff_t>(at), carried_.end());
                plan.layout_ = std::move(layout);
                return plan;
            }
        }
        planner.place(i);
    }
    planner.finish(planner.end());
    plan.layout_ = std::move(layout);
    return plan;
}
