/*
 * Checks how a list of set entries, with whatever is known about each track, becomes a layout of
 * placed entries with cues, overlaps, swaps and fades. The first group of tests calls the
 * planner's single rules directly; the later ones go through the whole plan, where those rules
 * meet user values and neighbouring tracks. Tests fill a TestSet, change fields of its entries and
 * then plan, and may change more and plan again, since each plan starts from the entries as they
 * are. Most numbers rest on 120 bpm, where a bar lasts two seconds. The last tests check promises
 * that must hold for odd or extreme input.
 */
#include "set/SetLayout.h"
#include "set/TransitionPlanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace Planner = TransitionPlanner;
using Candidate = TransitionPlanner::Candidate;

namespace {

// An analysed track at 120 bpm (two seconds a bar) with its first downbeat at 0, exactly
// `bars` whole bars long.
TrackAnalysis track(std::int64_t bars, std::vector<Section> sections = {}, std::vector<float> kicks = {}, std::int64_t offset = 0) {
    TrackAnalysis a;
    // The extra half second is a quarter of a bar, so rounding down still gives the wanted count:
    // 64 bars make 128.5 s, or 64.25 bars.
    a.duration = static_cast<double>(bars) * 2 + 0.5;
    a.grid = BeatGrid{120, 0, offset, 1};
    a.sections = std::move(sections);
    a.kickPresence = std::move(kicks);
    return a;
}

// Kicks per bar: `value` in each of the given runs of bars [start, end), 0 elsewhere.
std::vector<float> kicks(std::int64_t bars, std::vector<std::pair<std::int64_t, std::int64_t>> runs, float value = 1) {
    std::vector<float> k(static_cast<std::size_t>(bars), 0.0f);
    for (auto [start, end] : runs)
        for (std::int64_t b = start; b < end; ++b) k[static_cast<std::size_t>(b)] = value;
    return k;
}

// Ids are fixed so that a failing layout compares and prints the same on every run. The number
// goes into a single byte, so ids stay distinct only up to 255 entries; 0x40 sets the UUID version
// digit to 4.
Uuid idNumber(int n) {
    Uuid id;
    id.bytes[15] = static_cast<std::uint8_t>(n);
    id.bytes[6] = 0x40;
    return id;
}

// A set being put together for the planner: entries and what the planner knows of them.
struct TestSet {
    std::vector<SetEntry> entries;
    std::deque<TrackAnalysis> analyses;  // stable addresses for the borrowed pointers
    SetLayout::Tracks tracks;

    // The returned reference points into a vector and is good only until the next add, which may
    // move the entries. Callers therefore set fields in the same statement or before adding
    // another track. Without an analysis and a duration, the planner gets a record that holds
    // neither.
    SetEntry& add(std::optional<TrackAnalysis> analysis, std::optional<double> duration = std::nullopt, std::string file = "") {
        const int n = static_cast<int>(entries.size()) + 1;
        SetEntry entry;
        entry.id = idNumber(n);
        entry.file = FileUrl::fromPath("/music/" + (file.empty() ? "track" + std::to_string(n) : file) + ".mp3");
        SetLayout::TrackInfo info;
        if (analysis) {
            analyses.push_back(std::move(*analysis));
            info.analysis = &analyses.back();
        }
        info.duration = duration;
        tracks[entry.id] = info;
        entries.push_back(entry);
        return entries.back();
    }

    SetLayout plan(SwapBands swapBands = {SwapBand::low}, double bpm = 120, std::int64_t phraseBars = 8) const {
        return SetLayout::planned(bpm, entries, tracks, phraseBars, swapBands);
    }
};

// Sections of the outgoing track of the worked peak-to-peak case: 128 bars whose drop ends
// at three quarters.
std::vector<Section> peakOutgoingSections() {
    return {{Phase::intro, 0, 16}, {Phase::groove, 16, 48}, {Phase::breakdown, 48, 64}, {Phase::drop, 64, 96}, {Phase::outro, 96, 128}};
}

// The incoming track: 64 bars whose groove starts at a quarter, after an 8-bar buildup and
// two phrases after its phrase offset.
std::vector<Section> peakIncomingSections() {
    return {{Phase::intro, 0, 8}, {Phase::buildup, 8, 16}, {Phase::groove, 16, 40}, {Phase::breakdown, 40, 48}, {Phase::outro, 48, 64}};
}

}  // namespace

// The count is the time after the first downbeat divided by the bar length, rounded down and never
// below 1. At 128 bpm a bar lasts 1.875 s, so 179.8 s make 95.89 bars, hence 95. A downbeat after
// the end, as with duration 0 and downbeat 5, still gives 1.
TEST(TransitionPlannerRules, BarCount) {
    struct Case {
        double duration, firstDownbeat, bpm;
        std::int64_t expected;
    };
    const Case cases[] = {
        {256.5, 0, 120, 128}, {10, 0.5, 120, 4}, {1, 0, 120, 1}, {0, 5, 120, 1}, {180, 0.2, 128, 95},
    };
    for (const Case& c : cases) {
        TrackAnalysis a;
        a.duration = c.duration;
        a.grid = BeatGrid{c.bpm, c.firstDownbeat, 0, 1};
        EXPECT_EQ(Planner::barCount(a), c.expected) << c.duration;
    }
}

// The second argument is a fraction of the third: 0.25 of 100 puts the target at bar 25. Results
// come back ordered by distance, so 25 leads, then 20 and 30 at 5 bars each. Candidates that are
// too far away are dropped, which is why bar 10 against a target of 75 leaves an empty list.
TEST(TransitionPlannerRules, Nearest) {
    const std::vector<Candidate> candidates = {{30, 1}, {20, 2}, {25, 3}, {10, 4}, {40, 5}, {-5, 6}};
    EXPECT_EQ(Planner::nearest(candidates, 0.25, 100), (std::vector<Candidate>{{25, 3}, {20, 2}, {30, 1}, {10, 4}}));
    // Equal distances put the smaller bar first.
    EXPECT_EQ(Planner::nearest({{80, 8}, {70, 70}}, 0.75, 100), (std::vector<Candidate>{{70, 70}, {80, 8}}));
    EXPECT_EQ(Planner::nearest({{10, 1}}, 0.75, 100), std::vector<Candidate>{});
    EXPECT_EQ(Planner::nearest({}, 0.25, 100), std::vector<Candidate>{});
}

// The way in is the groove at bar 16, which is a quarter of 64 bars and follows a section that is
// no peak. The last number of the result is the distance from the phrase offset to the peak: 16 -
// 0 = 16, or 16 - 4 = 12 in the shifted track.
TEST(TransitionPlannerRules, PeakEntry) {
    const TrackAnalysis incoming = track(64, {{Phase::intro, 0, 8}, {Phase::buildup, 8, 16}, {Phase::groove, 16, 40},
                                              {Phase::breakdown, 40, 48}, {Phase::drop, 48, 56}, {Phase::outro, 56, 64}});
    EXPECT_EQ(Planner::peakEntry(incoming, 8), (Planner::PeakEntry{16, 8, 16}));

    TrackAnalysis shifted = incoming;
    shifted.grid.phraseOffsetBars = 4;  // the groove starts only 12 bars after the offset
    // Two phrases of 8 bars need 16 bars before the peak and only 12 are there. Two phrases of 4
    // need just 8, so the same track passes below. The drop at bar 48 does not step in as a
    // substitute; it lies 32 bars from the quarter mark.
    EXPECT_EQ(Planner::peakEntry(shifted, 8), std::nullopt);
    EXPECT_EQ(Planner::peakEntry(shifted, 4), (Planner::PeakEntry{16, 8, 12}));

    // A peak after a peak, or a peak that opens the track, is no way in.
    EXPECT_EQ(Planner::peakEntry(track(64, {{Phase::groove, 0, 16}, {Phase::drop, 16, 40}, {Phase::outro, 40, 64}}), 8), std::nullopt);
    EXPECT_EQ(Planner::peakEntry(track(64), 8), std::nullopt);
}

// Each exit pairs the bar where a peak section ends with the length of that section, so a drop
// from 64 to 96 gives {96, 32}. The target is three quarters of the track. The groove ending at
// bar 48 is too far from 96 to count.
TEST(TransitionPlannerRules, PeakExits) {
    const TrackAnalysis outgoing = track(128, peakOutgoingSections());
    EXPECT_EQ(Planner::peakExits(outgoing, 128), (std::vector<Candidate>{{96, 32}}));
    const TrackAnalysis two = track(100, {{Phase::groove, 0, 70}, {Phase::breakdown, 70, 72}, {Phase::drop, 72, 80}, {Phase::outro, 80, 100}});
    // Both ends lie 5 bars from the target of 75, so the smaller bar comes first, whatever the
    // lengths of the peaks.
    EXPECT_EQ(Planner::peakExits(two, 100), (std::vector<Candidate>{{70, 70}, {80, 8}}));
    EXPECT_EQ(Planner::peakExits(track(100, {{Phase::groove, 0, 100}}), 100), std::vector<Candidate>{});
}

TEST(TransitionPlannerRules, OutroLength) {
    const TrackAnalysis withOutro = track(128, peakOutgoingSections());
    // Only the part of the outro before the cue out counts. The outro runs from 96 to 128, so a
    // cue out at 100 leaves 4 bars, one at 200 still gives 32 and one at 90 gives 0.
    const std::pair<std::int64_t, std::optional<std::int64_t>> cases[] = {{200, 32}, {128, 32}, {100, 4}, {90, 0}};
    for (const auto& [cueOut, expected] : cases) EXPECT_EQ(Planner::outroLength(withOutro, cueOut), expected) << cueOut;
    // An outro label that is not on the last section does not count. The result is then empty
    // instead of 0, which keeps "no outro" apart from "cue out before the outro".
    EXPECT_EQ(Planner::outroLength(track(64, {{Phase::outro, 0, 8}, {Phase::groove, 8, 64}}), 64), std::nullopt);
    EXPECT_EQ(Planner::outroLength(track(64), 64), std::nullopt);
}

// The limit is rounded down to whole phrases, held to at most 32 bars and raised to at least two
// phrases. So 31 with phrases of 8 gives 24, and 3 with phrases of 4 gives 8. The two-phrase
// minimum is the stronger bound: phrases of 20 give 40 in spite of the cap of 32.
TEST(TransitionPlannerRules, TransitionLength) {
    struct Case {
        std::int64_t limit, phraseBars, expected;
    };
    const Case cases[] = {
        {0, 8, 16},  {8, 8, 16},  {16, 8, 16}, {23, 8, 16}, {24, 8, 24}, {31, 8, 24}, {32, 8, 32},
        {100, 8, 32}, {-5, 8, 16}, {3, 4, 8},   {32, 4, 32}, {100, 16, 32}, {32, 20, 40},
    };
    for (const Case& c : cases) EXPECT_EQ(Planner::transitionLength(c.limit, c.phraseBars), c.expected) << c.limit << "/" << c.phraseBars;
}

// The result counts bars from the start of the transition. On the outgoing side that start is
// track bar cue out minus overlap, on the incoming side it is the cue in. Where a kick list is
// missing or the overlap is under 8 bars, the answer is simply the middle, rounded down, so 7
// gives 3.
TEST(TransitionPlannerRules, AutomaticBassSwap) {
    const TrackAnalysis silent = track(64, {}, kicks(64, {}));
    const TrackAnalysis noKickList = track(64);
    struct Case {
        const char* name;
        std::int64_t overlap;
        const TrackAnalysis* outgoing;
        std::int64_t outgoingCueOut;
        const TrackAnalysis* incoming;
        std::int64_t incomingCueIn;
        std::int64_t phraseBars;
        std::int64_t expected;
    };
    // With a cue out at 96 and 16 bars of overlap, the outgoing bars 80 to 95 all have kicks. The
    // incoming track has kicks in its bars 0 to 7 and none in 8 to 15. A swap at bar 4 therefore
    // hands over between full kicks, while the middle at bar 8 would lead into silence.
    const TrackAnalysis drop = track(128, peakOutgoingSections(), kicks(128, {{0, 48}, {64, 128}}));
    const TrackAnalysis intoGroove = track(64, peakIncomingSections(), kicks(64, {{0, 8}, {16, 40}, {48, 64}}));
    const TrackAnalysis shortList = track(6, {}, kicks(6, {{0, 6}}));
    // The phrase cases balance two pulls. With a cue in at 4 and phrases of 16, transition bar 12
    // is the incoming track's bar 16, a phrase start, and beats the middle at 16. In the 16-bar
    // case with phrases of 8, bars 4 and 12 are phrase starts as well, yet the middle at 8 wins.
    const Case cases[] = {
        {"no outgoing analysis", 16, nullptr, 64, &silent, 0, 8, 8},
        {"no incoming analysis", 16, &silent, 64, nullptr, 0, 8, 8},
        {"empty kick list", 16, &silent, 64, &noKickList, 0, 8, 8},
        {"shorter than 8 bars", 7, &drop, 96, &intoGroove, 0, 8, 3},
        {"zero kicks, aligned", 16, &silent, 64, &silent, 0, 8, 8},
        {"zero kicks, not aligned", 16, &silent, 64, &silent, 4, 8, 8},
        {"odd middle is a candidate", 10, &silent, 64, &silent, 1, 8, 5},
        {"phrase start beats a small distance", 32, &silent, 64, &silent, 4, 16, 12},
        {"incoming kicks before its buildup", 16, &drop, 96, &intoGroove, 0, 8, 4},
        // Bars outside a kick list count 0 and the divisor stays 4: bar 8 sees half the kicks.
        {"window past the list", 16, &shortList, 16, &silent, 1, 8, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Planner::automaticBassSwap(c.overlap, c.outgoing, c.outgoingCueOut, c.incoming, c.incomingCueIn, c.phraseBars), c.expected)
            << c.name;
}

TEST(TransitionPlanner, EmptySet) {
    const SetLayout layout = SetLayout::planned(123, {}, {}, 8, {SwapBand::low});
    EXPECT_EQ(layout, (SetLayout{123, {}}));
}

// Without a user cue, an analysed track starts at its phrase offset and ends after its last whole
// phrase: from offset 3, 12 phrases of 8 end at 99. If not even one phrase fits, it plays to its
// last bar. A track without analysis is measured at the set's tempo and not cut to phrases, so 61
// s give 30 bars. The cue out is at least one bar after the cue in.
TEST(TransitionPlanner, SingleEntries) {
    struct Case {
        const char* name;
        std::optional<TrackAnalysis> analysis;
        std::optional<double> duration;
        std::optional<std::int64_t> cueIn;
        std::int64_t expectedCueIn, expectedCueOut, expectedBars;
    };
    const Case cases[] = {
        {"whole phrases", track(100), std::nullopt, std::nullopt, 0, 96, 100},
        {"phrases from the offset", track(100, {}, {}, 3), std::nullopt, std::nullopt, 3, 99, 100},
        {"not one phrase after the offset", track(10, {}, {}, 4), std::nullopt, std::nullopt, 4, 10, 10},
        {"exact phrases", track(64), std::nullopt, std::nullopt, 0, 64, 64},
        {"unanalysed without duration", std::nullopt, std::nullopt, std::nullopt, 0, 1, 0},
        {"unanalysed with its own cue in", std::nullopt, std::nullopt, 5, 5, 6, 0},
        {"unanalysed with a duration", std::nullopt, 61.0, std::nullopt, 0, 30, 30},
        {"cue in past the end", track(20), std::nullopt, 40, 40, 41, 20},
    };
    for (const Case& c : cases) {
        TestSet set;
        set.add(c.analysis, c.duration).cueInBar = c.cueIn;
        const SetLayout layout = set.plan();
        ASSERT_EQ(layout.entries.size(), 1u);
        const PlacedEntry& placed = layout.entries[0];
        const std::optional<BeatGrid> grid = c.analysis ? std::optional<BeatGrid>(c.analysis->grid) : std::nullopt;
        EXPECT_EQ(placed, PlacedEntry(set.entries[0].id, set.entries[0].file, 0, c.expectedCueIn, c.expectedCueOut, 0,
                                      Swaps{0, std::nullopt, std::nullopt}, {}, 0, 0, c.expectedBars, grid))
            << c.name;
    }
}

// A track that cannot sound takes no time: whatever its header claims (the 818 s of a broken
// file), the tracks around it are planned as though it were not there, and it keeps its place
// in the list with no length where the set goes on.
TEST(TransitionPlanner, AFailedTrackTakesNoTime) {
    struct Case {
        const char* name;
        std::vector<bool> failed;  // per entry of four
    };
    const Case cases[] = {
        {"in the middle", {false, true, false, false}},
        {"first", {true, false, false, false}},
        {"last", {false, false, false, true}},
        {"two in a row", {false, true, true, false}},
        {"all", {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSet set;
        std::vector<SetEntry> sounding;
        for (std::size_t i = 0; i < c.failed.size(); ++i) {
            if (c.failed[i]) {
                set.add(std::nullopt, 818.0);
                // The flag has to be set after adding, because add writes a fresh record for the
                // entry.
                set.tracks[set.entries.back().id].failed = true;
            } else {
                // Lengths and phrase offsets differ by position, so a layout that mixed up two of
                // the remaining tracks would not compare equal.
                set.add(track(64 + 8 * std::int64_t(i), {}, {}, std::int64_t(i % 2)));
                sounding.push_back(set.entries.back());
            }
        }
        const SetLayout layout = set.plan();
        const SetLayout expected = SetLayout::planned(120, sounding, set.tracks, 8, {SwapBand::low});
        ASSERT_EQ(layout.entries.size(), set.entries.size());
        EXPECT_EQ(layout.playable(), expected) << "the others back to back, as if it were not there";
        EXPECT_EQ(layout.totalBars(), expected.totalBars());
        // Here j counts the sounding entries passed so far, so it is also the index of the next
        // one in the expected layout. A failed entry is placed where that next one starts, or at
        // the end of the last one if none follows, or at bar 0 if nothing sounds.
        for (std::size_t i = 0, j = 0; i < layout.entries.size(); ++i) {
            if (!c.failed[i]) {
                ++j;
                continue;
            }
            const std::int64_t goesOn = j < expected.entries.size() ? expected.entries[j].startBar
                                        : j > 0                      ? expected.entries[j - 1].endBar()
                                                                     : 0;
            EXPECT_EQ(layout.entries[i], PlacedEntry(set.entries[i].id, set.entries[i].file, goesOn, 0, 0, 0, Swaps{}, {}, 0,
                                                     0, 0, std::nullopt))
                << i;
        }
    }
}

// The outgoing exit at bar 96 and the incoming peak at bar 16 meet: 16 bars of overlap put the
// second track's start at 96 - 16 = 80. The fades take a quarter of the overlap, 4 bars. Though
// three bands are allowed, only the low band swaps automatically, so the other two are reported as
// unswapped.
TEST(TransitionPlanner, PeakToPeak) {
    TestSet set;
    set.add(track(128, peakOutgoingSections(), kicks(128, {{0, 48}, {64, 128}})));
    set.add(track(64, peakIncomingSections(), kicks(64, {{0, 8}, {16, 40}, {48, 64}})));
    const SetLayout layout = set.plan({SwapBand::low, SwapBand::mid, SwapBand::high});

    const BeatGrid grid{120, 0, 0, 1};
    ASSERT_EQ(layout.entries.size(), 2u);
    // The first track leaves at the end of its drop; the second enters so that its groove
    // begins exactly where the 16-bar transition ends (set bar 96 = its bar 16).
    EXPECT_EQ(layout.entries[0], PlacedEntry(set.entries[0].id, set.entries[0].file, 0, 0, 96, 0,
                                             Swaps{0, std::nullopt, std::nullopt}, {}, 0, 0, 128, grid));
    EXPECT_EQ(layout.entries[1], PlacedEntry(set.entries[1].id, set.entries[1].file, 80, 0, 64, 16,
                                             Swaps{4, std::nullopt, std::nullopt}, {SwapBand::mid, SwapBand::high}, 4, 4, 64, grid));
    EXPECT_EQ(layout.entries[1].trackOrigin() + 16, layout.entries[0].endBar());

    // The user's own transition length keeps the planned cue in.
    set.entries[1].overlapBars = 8;
    const SetLayout shorter = set.plan();
    EXPECT_EQ(shorter.entries[1].cueInBar, 0);
    EXPECT_EQ(shorter.entries[1].overlapBars, 8);
    EXPECT_EQ(shorter.entries[1].startBar, 88);
    EXPECT_EQ(shorter.entries[1].bassSwapBar, 4);
    EXPECT_EQ(shorter.entries[1].fadeInBars, 2);
}

TEST(TransitionPlanner, PeakExitsThatLeaveNoRoomAreSkipped) {
    // The only exit (bar 96, a 16-bar transition) needs the outgoing transition to start
    // after the incoming one ends; otherwise the track plays to its last phrase end.
    const std::pair<std::int64_t, std::int64_t> cueInToCueOut[] = {{79, 96}, {80, 128}, {90, 128}};
    for (const auto& [cueIn, cueOut] : cueInToCueOut) {
        TestSet set;
        set.add(track(128, peakOutgoingSections())).cueInBar = cueIn;
        set.add(track(64, peakIncomingSections()));
        const SetLayout layout = set.plan();
        EXPECT_EQ(layout.entries[0].cueOutBar, cueOut) << cueIn;
        EXPECT_EQ(layout.entries[1].overlapBars, 16) << cueIn;
        EXPECT_EQ(layout.entries[1].cueInBar, 0) << cueIn;
    }
    {
        // The nearest exit is skipped for the next nearest.
        TestSet set;
        // The exit at 75 would start its transition at 59, before the cue in at 60. The exit at 80
        // starts it at 64 and fits. The next track then starts at 80 - 60 - 16 = 4, and it needs
        // no analysis for the exit to be used.
        set.add(track(100, {{Phase::groove, 0, 75}, {Phase::breakdown, 75, 76}, {Phase::drop, 76, 80}, {Phase::outro, 80, 100}})).cueInBar = 60;
        set.add(std::nullopt, 200.0);
        const SetLayout layout = set.plan();
        EXPECT_EQ(layout.entries[0].cueOutBar, 80);
        EXPECT_EQ(layout.entries[1].overlapBars, 16);
        EXPECT_EQ(layout.entries[1].startBar, 4);
    }
}

// The length is limited by the outro left before the cue out and the intro left after the cue in,
// whichever is shorter, and then passes through the phrase rounding. An intro of 28 entered at bar
// 12 leaves 16. If neither exists, the result is the two-phrase minimum. None of the sections is a
// groove or drop, so no peak exit moves the cue out from 64.
TEST(TransitionPlanner, AutomaticLengthsFromOutrosAndIntros) {
    struct Case {
        const char* name;
        std::vector<Section> outgoing;
        std::vector<Section> incoming;
        std::optional<std::int64_t> incomingCueIn;
        std::int64_t expectedLength;
    };
    const std::vector<Section> outro24 = {{Phase::intro, 0, 16}, {Phase::breakdown, 16, 40}, {Phase::outro, 40, 64}};
    const std::vector<Section> outro40 = {{Phase::intro, 0, 8}, {Phase::breakdown, 8, 24}, {Phase::outro, 24, 64}};
    const std::vector<Section> noOutro = {{Phase::intro, 0, 16}, {Phase::breakdown, 16, 64}};
    const std::vector<Section> intro28 = {{Phase::intro, 0, 28}, {Phase::breakdown, 28, 64}};
    const std::vector<Section> intro8 = {{Phase::intro, 0, 8}, {Phase::breakdown, 8, 64}};
    const Case cases[] = {
        {"outro of 24 bars", outro24, {}, std::nullopt, 24},
        {"outro of 40 bars", outro40, {}, std::nullopt, 32},
        {"no outro, no intro", noOutro, {}, std::nullopt, 16},
        {"long intro", outro24, intro28, std::nullopt, 24},
        {"intro entered late", outro24, intro28, 12, 16},
        {"short intro", outro40, intro8, std::nullopt, 16},
        {"intro as the only limit", noOutro, intro28, std::nullopt, 24},
    };
    for (const Case& c : cases) {
        TestSet set;
        set.add(track(64, c.outgoing));
        set.add(track(64, c.incoming)).cueInBar = c.incomingCueIn;
        const SetLayout layout = set.plan();
        EXPECT_EQ(layout.entries[0].cueOutBar, 64) << c.name;
        EXPECT_EQ(layout.entries[1].overlapBars, c.expectedLength) << c.name;
        EXPECT_EQ(layout.entries[1].cueInBar, c.incomingCueIn.value_or(0)) << c.name;
        EXPECT_EQ(layout.entries[1].startBar, 64 - c.expectedLength) << c.name;
    }
}

// Two neighbouring entries of the same file continue one another, so the second gets no automatic
// overlap and starts at bar 40, where the first stops. An overlap set by the user still applies
// and pulls the start back to 36.
TEST(TransitionPlanner, PiecesOfASplitTrack) {
    TestSet set;
    set.add(track(128), std::nullopt, "long").cueOutBar = 40;
    set.add(track(128), std::nullopt, "long").cueInBar = 40;
    set.add(track(64));
    SetLayout layout = set.plan();
    EXPECT_EQ(layout.entries[1].overlapBars, 0);
    EXPECT_EQ(layout.entries[1].startBar, 40);
    EXPECT_EQ(layout.entries[1].bassSwapBar, 0);
    EXPECT_EQ(layout.entries[2].overlapBars, 16);  // a different file gets its transition again

    set.entries[1].overlapBars = 4;
    layout = set.plan();
    EXPECT_EQ(layout.entries[1].overlapBars, 4);
    EXPECT_EQ(layout.entries[1].startBar, 36);
}

TEST(TransitionPlanner, UserValuesAreClamped) {
    TestSet set;
    set.add(std::nullopt, 120.0);  // 60 bars
    set.add(std::nullopt, 80.0).overlapBars = 1000;  // 40 bars
    set.add(std::nullopt, 200.0).overlapBars = 1000;
    const SetLayout layout = set.plan();
    // The shorter neighbour has 40 bars, so 39 is the limit and the start is 60 - 39 = 21. The low
    // swap rounds the middle, 19.5, down to 19, whereas the fade of a quarter, 9.75, becomes 10.
    EXPECT_EQ(layout.entries[1].overlapBars, 39);  // one bar less than the shorter track
    EXPECT_EQ(layout.entries[1].startBar, 21);
    EXPECT_EQ(layout.entries[1].bassSwapBar, 19);
    EXPECT_EQ(layout.entries[1].fadeInBars, 10);
    // The middle track has one bar left after its incoming transition.
    EXPECT_EQ(layout.entries[2].overlapBars, 0);
    EXPECT_EQ(layout.entries[2].startBar, 61);

    struct Case {
        const char* name;
        std::optional<std::int64_t> bass, mid, high, fadeIn, fadeOut;
        Swaps expectedSwaps;
        std::int64_t expectedFadeIn, expectedFadeOut;
    };
    // Bars outside the transition are moved to its nearest edge, 0 or 16, and both edges are
    // allowed values. Left automatic, the low band swaps at half of the 16 bars, the mid band at
    // three quarters and the high band at one quarter.
    const Case cases[] = {
        {"automatic", {}, {}, {}, {}, {}, {8, 12, 4}, 4, 4},
        {"past the end", 20, 17, 99, 30, 16, {16, 16, 16}, 16, 16},
        {"before the start", -3, -1, 0, -8, -1, {0, 0, 0}, 0, 0},
        {"inside", 5, 6, 7, 3, 2, {5, 6, 7}, 3, 2},
    };
    for (const Case& c : cases) {
        TestSet two;
        two.add(std::nullopt, 128.0);
        SetEntry& entry = two.add(std::nullopt, 128.0);
        entry.overlapBars = 16;
        entry.swappedBands = SwapBands{SwapBand::low, SwapBand::mid, SwapBand::high};
        entry.bassSwapBar = c.bass;
        entry.midSwapBar = c.mid;
        entry.highSwapBar = c.high;
        entry.fadeInBars = c.fadeIn;
        entry.fadeOutBars = c.fadeOut;
        const PlacedEntry placed = two.plan({SwapBand::low, SwapBand::mid, SwapBand::high}).entries[1];
        EXPECT_EQ(placed.swaps(), c.expectedSwaps) << c.name;
        EXPECT_EQ(placed.fadeInBars, c.expectedFadeIn) << c.name;
        EXPECT_EQ(placed.fadeOutBars, c.expectedFadeOut) << c.name;
    }
}

// A band swaps only if it is both chosen and allowed; allowed bands that do not swap are listed as
// unswapped, and bands that are not allowed appear in neither. An unset choice means low alone,
// while an empty choice means that nothing swaps, so the two must not be merged.
TEST(TransitionPlanner, SwappedAndUnswappedBands) {
    struct Case {
        const char* name;
        std::optional<SwapBands> chosen;
        SwapBands allowed;
        Swaps expectedSwaps;
        SwapBands expectedUnswapped;
    };
    const std::optional<std::int64_t> none;
    const Case cases[] = {
        {"mid chosen, only low allowed", SwapBands{SwapBand::mid}, {SwapBand::low}, {none, none, none}, {SwapBand::low}},
        {"automatic, all allowed", std::nullopt, {SwapBand::low, SwapBand::mid, SwapBand::high}, {8, none, none}, {SwapBand::mid, SwapBand::high}},
        {"nothing swaps", SwapBands{}, {SwapBand::low, SwapBand::mid}, {none, none, none}, {SwapBand::low, SwapBand::mid}},
        {"all chosen, mid allowed", SwapBands{SwapBand::low, SwapBand::mid, SwapBand::high}, {SwapBand::low, SwapBand::mid}, {8, 12, none}, {}},
    };
    for (const Case& c : cases) {
        TestSet set;
        set.add(std::nullopt, 128.0);
        set.add(std::nullopt, 128.0).swappedBands = c.chosen;
        const SetLayout layout = set.plan(c.allowed);
        EXPECT_EQ(layout.entries[1].swaps(), c.expectedSwaps) << c.name;
        EXPECT_EQ(layout.entries[1].unswappedBands, c.expectedUnswapped) << c.name;
        EXPECT_TRUE(layout.entries[0].unswappedBands.empty()) << c.name;
        EXPECT_EQ(layout.entries[0].swaps(), (Swaps{0, none, none})) << c.name;
    }
}

TEST(TransitionPlanner, AutomaticLowSwapWithSilentKicks) {
    TestSet set;
    set.add(track(64, {}, kicks(64, {})));
    // The phrase offset of 4 becomes the cue in, which repeats the unaligned zero-kick case of the
    // rule test through the whole plan.
    set.add(track(64, {}, kicks(64, {}), 4));
    const SetLayout layout = set.plan();
    EXPECT_EQ(layout.entries[1].overlapBars, 16);
    EXPECT_EQ(layout.entries[1].bassSwapBar, 8);
    // A user bar wins over the search.
    set.entries[1].bassSwapBar = 3;
    EXPECT_EQ(set.plan().entries[1].bassSwapBar, 3);
}

TEST(TransitionPlanner, LayoutInvariantsHoldForAnyUserValues) {
    // Odd user values on every field of a mixed set: the placed entries still obey the
    // layout's promises.
    const std::optional<std::int64_t> values[] = {std::nullopt, -50, -1, 0, 1, 7, 33, 1000};
    int round = 0;
    for (auto a : values) {
        for (auto b : values) {
            TestSet set;
            set.add(track(96, peakOutgoingSections(), kicks(96, {{0, 96}})));
            set.add(track(64, peakIncomingSections(), kicks(64, {{0, 64}}))).overlapBars = a;
            set.add(std::nullopt, 90.0).cueOutBar = b;
            // With no analysis and no duration this entry is one bar long. The overlap after it
            // must be less than that bar, so the last entry always ends up with an overlap of 0,
            // whatever value it is given.
            set.add(std::nullopt);
            SetEntry& last = set.add(track(40, {}, {}, 2));
            last.cueInBar = b;
            last.overlapBars = a;
            last.fadeInBars = b;
            last.bassSwapBar = a;
            const SetLayout layout = set.plan({SwapBand::low, SwapBand::mid, SwapBand::high});
            ASSERT_EQ(layout.entries.size(), 5u);
            for (std::size_t i = 0; i < layout.entries.size(); ++i) {
                const PlacedEntry& p = layout.entries[i];
                SCOPED_TRACE("round " + std::to_string(round) + " entry " + std::to_string(i));
                EXPECT_GE(p.cueOutBar, p.cueInBar + 1);
                EXPECT_GE(p.overlapBars, 0);
                EXPECT_LE(p.fadeInBars, p.overlapBars);
                EXPECT_LE(p.fadeOutBars, p.overlapBars);
                for (SwapBand band : allSwapBands) {
                    if (auto bar = p.swaps()[band]) {
                        EXPECT_GE(*bar, 0);
                        EXPECT_LE(*bar, p.overlapBars);
                    }
                }
                if (i == 0) {
                    EXPECT_EQ(p.startBar, 0);
                    EXPECT_EQ(p.overlapBars, 0);
                } else {
                    const PlacedEntry& q = layout.entries[i - 1];
                    // This ties the three numbers together: each entry starts where the previous
                    // one ends, minus the overlap.
                    EXPECT_EQ(p.startBar, q.startBar + q.lengthBars() - p.overlapBars);
                    EXPECT_LT(p.overlapBars, p.lengthBars());
                    // Being strictly smaller, the overlap leaves the previous track at least one
                    // bar between its incoming and outgoing transitions, so at most two tracks
                    // sound at once.
                    EXPECT_LT(p.overlapBars, q.lengthBars() - q.overlapBars);
                }
            }
            ++round;
        }
    }
}

// Reaching the entry count is the main check here: the values are picked so that a plain division,
// a conversion from double to integer, or a sum such as the largest cue in plus 1 would go wrong.
// The placed values themselves are not compared.
TEST(TransitionPlanner, BrokenPreconditionsNeverCrashOrHang) {
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    constexpr auto small = std::numeric_limits<std::int64_t>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bpm : {0.0, -120.0, nan, 1e-300}) {
        for (std::int64_t phrase : {std::int64_t{0}, std::int64_t{-8}, big}) {
            TestSet set;
            set.add(std::nullopt, 1e300);
            set.add(track(64, peakIncomingSections(), kicks(64, {{0, 64}}))).cueOutBar = big;
            SetEntry& extreme = set.add(std::nullopt, nan);
            extreme.cueInBar = small;
            extreme.overlapBars = big;
            extreme.bassSwapBar = small;
            set.add(track(64, peakIncomingSections(), kicks(64, {{0, 64}}))).cueInBar = big;
            TrackAnalysis broken = track(8);
            broken.grid.bpm = nan;
            broken.duration = std::numeric_limits<double>::infinity();
            set.add(broken).overlapBars = big;
            // The fourth entry, whose cue in is the largest integer, now has no record at all, so
            // the planner has to cope with an id that it cannot find.
            set.tracks.erase(set.entries[3].id);  // a missing record
            const SetLayout layout = SetLayout::planned(bpm, set.entries, set.tracks, phrase, {SwapBand::low, SwapBand::mid});
            EXPECT_EQ(layout.entries.size(), set.entries.size());
        }
    }
    // A transition of absurd length between two absurdly long analysed tracks ends quickly.
    TestSet huge;
    TrackAnalysis longTrack = track(64, {}, kicks(64, {{0, 64}}));
    longTrack.duration = 1e15;
    huge.add(longTrack).cueOutBar = big / 2;
    SetEntry& second = huge.add(longTrack);
    second.cueInBar = 0;
    second.cueOutBar = big / 2;
    second.overlapBars = big / 4;
    const SetLayout layout = huge.plan();
    EXPECT_EQ(layout.entries[1].overlapBars, big / 4);
    EXPECT_EQ(layout.entries[1].bassSwapBar, big / 8);
}
