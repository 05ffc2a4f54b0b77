/*
 * Checks the bar arithmetic behind editing placed entries: splitting, trimming, sliding, and
 * resizing or moving the transition between two neighbours. The calls run on const entries and
 * return the proposed cue bars, overlap and swaps, so one fixture can serve many cases. A request
 * that goes too far is clamped to the nearest allowed edit instead of being refused. The limits
 * come from the neighbours' overlaps, from how much audio each track has, and from a bar that has
 * to stay outside the transitions.
 */
#include "set/PlacedEntry.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// An entry of `barCount` whole bars playing cueIn..<cueOut with an incoming transition of
// `overlap` bars.
PlacedEntry entry(std::int64_t cueIn, std::int64_t cueOut, std::int64_t overlap, std::int64_t barCount = 80,
                  Swaps swaps = Swaps{}) {
    return PlacedEntry(Uuid::random(), FileUrl::fromPath("/music/t.mp3"), 0, cueIn, cueOut, overlap, swaps, {}, 0, 0, barCount,
                       std::nullopt);
}

using StartChange = PlacedEntry::StartChange;
using EndChange = PlacedEntry::EndChange;
using BarRange = PlacedEntry::BarRange;

const Swaps bass4{4, std::nullopt, std::nullopt};

// The previous track of most cases: plays bars 0..<64 of 80, no transition of its own.
const PlacedEntry previous = entry(0, 64, 0);

}  // namespace

// A split must leave at least one solo bar on each side, so the range runs from cue in + overlap +
// 1 to cue out - next overlap - 1. For cue out 12 with overlaps 8 and 2 both ends are 9; for cue
// out 11 the upper end is 8 and there is no range.
TEST(EditGeometry, SplitRange) {
    const PlacedEntry next = entry(0, 40, 2);
    EXPECT_EQ(entry(0, 11, 8).splitRange(&next), std::nullopt);          // a solo part of one bar
    EXPECT_EQ(entry(0, 12, 8).splitRange(&next), (BarRange{9, 9}));      // two bars: one split bar
    EXPECT_EQ(entry(4, 64, 8).splitRange(nullptr), (BarRange{13, 63}));
    EXPECT_EQ(entry(0, 1, 0).splitRange(nullptr), std::nullopt);
}

TEST(EditGeometry, MixInAndSilence) {
    const PlacedEntry e = entry(0, 64, 8);
    // Counted in the previous track's bars: its cue out 64 minus the overlap of 8.
    EXPECT_EQ(e.mixInBar(previous), 56);
    // The upper end is the previous track's 80 bars minus the overlap of 8; the lower end leaves
    // it one bar before the mix starts.
    EXPECT_EQ(e.mixInRange(previous), (BarRange{1, 72}));
    // The requested mix-in bar is clamped to 1...72 before the overlap is added back: 100 becomes
    // 72 + 8 = 80, and -5 becomes 1 + 8 = 9.
    EXPECT_EQ(e.previousCueOut(100, previous), 80);
    EXPECT_EQ(e.previousCueOut(-5, previous), 9);
    EXPECT_EQ(e.previousCueOut(30, previous), 38);
    EXPECT_EQ(e.mixInRange(entry(0, 5, 0, 5)), (BarRange{1, 1}));  // too short: the single lowest bar

    // The first number is how far the previous entry plays past its audio (84 - 80 = 4), the
    // second how far this one starts before its bar 0.
    EXPECT_EQ(entry(-2, 64, 8).transitionSilence(entry(0, 84, 0)), (PlacedEntry::Silence{4, 2}));
    EXPECT_EQ(e.transitionSilence(previous), (PlacedEntry::Silence{0, 0}));
}

// Expected values are cue in, overlap and swaps. Cutting bars off the start shortens the
// transition equally, and a swap moves down by the same amount to stay on the same bar of the
// music: 2 bars turn 8, 8, 6 into 10, 6, 4. With the previous entry 4 bars past its audio, the
// overlap cannot fall below 5. With a previous entry of 12 bars it cannot exceed 11.
TEST(EditGeometry, TrimmingStart) {
    const Swaps bass6{6, std::nullopt, std::nullopt};
    const PlacedEntry e = entry(8, 64, 8, 80, bass6);
    struct Case {
        const char* what;
        PlacedEntry self;
        PlacedEntry before;
        std::int64_t bars;
        StartChange expected;
    };
    const Case cases[] = {
        {"swap follows the music", e, previous, 2, {10, 6, Swaps{4, std::nullopt, std::nullopt}}},
        {"shrinks to overlap 0", e, previous, 100, {16, 0, Swaps{0, std::nullopt, std::nullopt}}},
        {"keeps the overrun plus one", e, entry(0, 84, 0), 100, {11, 5, Swaps{3, std::nullopt, std::nullopt}}},
        {"grows to cue in 0", e, previous, -100, {0, 16, Swaps{14, std::nullopt, std::nullopt}}},
        {"grows while the previous has room", e, entry(0, 12, 0), -100, {5, 11, Swaps{9, std::nullopt, std::nullopt}}},
        {"negative cue in never grows", entry(-2, 64, 8, 80, bass6), previous, -5, {-2, 8, bass6}},
        {"nothing asked", e, previous, 0, {8, 8, bass6}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.self.trimmingStart(c.bars, c.before), c.expected) << c.what;
}

// Expected values are this entry's cue out, then the next entry's overlap and swaps, which are
// absent without a next entry.
TEST(EditGeometry, TrimmingEnd) {
    const PlacedEntry e = entry(0, 64, 8);
    struct Case {
        const char* what;
        PlacedEntry self;
        std::optional<PlacedEntry> next;
        std::int64_t bars;
        EndChange expected;
    };
    // Starting 2 bars before its audio, this entry needs an overlap of at least 3. The cue out
    // then stops at 9 + 3 = 12, and the swap at 5 is pulled back to the new overlap.
    const PlacedEntry leadIn = entry(-2, 60, 6, 80, Swaps{5, std::nullopt, std::nullopt});
    // Its 20 bars allow an overlap of at most 19, which is 11 more than now, so the cue out stops
    // at 64 + 11 = 75.
    const PlacedEntry shortNext = entry(0, 20, 8, 80, bass4);
    const Case cases[] = {
        {"last entry stops at its last whole bar", e, std::nullopt, 100, {80, std::nullopt, std::nullopt}},
        {"past the last bar it cannot grow", entry(0, 84, 8), std::nullopt, 5, {84, std::nullopt, std::nullopt}},
        {"past the last bar it can shrink", entry(0, 84, 8), std::nullopt, -2, {82, std::nullopt, std::nullopt}},
        {"one bar stays after the transition in", e, std::nullopt, -100, {9, std::nullopt, std::nullopt}},
        {"a next entry before its bar 0 keeps its lead", e, leadIn, -100, {12, 3, Swaps{3, std::nullopt, std::nullopt}}},
        {"the next entry keeps one bar after its transition", e, shortNext, 100, {75, 19, bass4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.self.trimmingEnd(c.bars, c.next ? &*c.next : nullptr), c.expected) << c.what;
    }
}

TEST(EditGeometry, ResizingTransition) {
    // P: bars 0..<64 of 80; E: 0..<64 with an 8-bar transition and the bass swap at 4.
    const PlacedEntry e = entry(0, 64, 8, 80, bass4);
    // Expected values are the previous cue out, this cue in, the overlap and the swaps. Cue in 0
    // leaves nothing to gain at this start, so the previous end supplies all 5 bars.
    EXPECT_EQ(e.resizingTransition(13, previous), (PlacedEntry::TransitionChange{69, 0, 13, bass4}));

    // With E's cue in at 16 both sides are free: growing by 5 takes 2 from P's end, 3 from E's start.
    const PlacedEntry later = entry(16, 64, 8, 80, bass4);
    EXPECT_EQ(later.resizingTransition(13, previous),
              (PlacedEntry::TransitionChange{66, 13, 13, Swaps{7, std::nullopt, std::nullopt}}));

    // Shrinking takes 4 bars from each side. The swap loses only the 4 taken from this entry's
    // start, and so lands on 0.
    EXPECT_EQ(e.resizingTransition(0, previous), (PlacedEntry::TransitionChange{60, 4, 0, Swaps{0, std::nullopt, std::nullopt}}));
    EXPECT_EQ(e.resizingTransition(-5, previous), e.resizingTransition(0, previous));
    EXPECT_EQ(e.resizingTransition(8, previous), (PlacedEntry::TransitionChange{64, 0, 8, bass4}));
}

TEST(EditGeometry, TransitionLengths) {
    const PlacedEntry e = entry(0, 64, 8, 80, bass4);
    // The previous track has 80 - 64 = 16 unused bars, which added to the current 8 give 24.
    EXPECT_EQ(e.transitionLengths(previous), (BarRange{0, 24}));
    // Neither side can grow: the longest is the current overlap.
    EXPECT_EQ(e.transitionLengths(entry(0, 64, 0, 64)).upper, 8);
}

// Sliding left without a transition opens one with automatic swaps; with one, it advances the cue
// in and keeps the overlap. Sliding right first uses up the audio before the cue in: from cue in
// 2, 5 bars spend 2 there and take the other 3 off the overlap, so 8 becomes 5 and the swap 4
// becomes 1.
TEST(EditGeometry, Sliding) {
    const PlacedEntry butted = entry(0, 64, 0);
    struct Case {
        const char* what;
        PlacedEntry self;
        PlacedEntry before;
        std::int64_t bars;
        StartChange expected;
    };
    const Case cases[] = {
        {"left opens a transition", butted, previous, -6, {0, 6, Swaps{3, 4, 2}}},
        {"as long as the room allows", butted, previous, -100, {0, 63, Swaps::automatic(63)}},
        {"at least the overrun plus one", butted, entry(0, 84, 0), -2, {0, 5, Swaps::automatic(5)}},
        {"no transition when the overrun fills it", entry(0, 4, 0), entry(0, 84, 0), -2, {0, 0, Swaps{0, 0, 0}}},
        {"right past the audio's start shortens the transition", entry(2, 64, 8, 80, bass4), previous, 5,
         {0, 5, Swaps{1, std::nullopt, std::nullopt}}},
        {"left moves the cue in", entry(2, 64, 8, 80, bass4), previous, -4, {6, 8, bass4}},
        {"one bar stays after the transition", entry(2, 64, 8, 80, bass4), previous, -100, {55, 8, bass4}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.self.sliding(c.bars, c.before), c.expected) << c.what;
}

TEST(EditGeometry, LeadingAndTrailingEdges) {
    const PlacedEntry e = entry(0, 64, 8, 80, bass4);
    const PlacedEntry overlapping = entry(0, 64, 50);
    EXPECT_EQ(e.trimmingLeadingEdge(20, previous, nullptr), (StartChange{20, 0, Swaps{0, std::nullopt, std::nullopt}}));
    // The next entry's 50 overlapping bars and one solo bar must remain: 64 - 50 - 1 = 13.
    EXPECT_EQ(e.trimmingLeadingEdge(20, previous, &overlapping), (StartChange{13, 0, Swaps{0, std::nullopt, std::nullopt}}));
    EXPECT_EQ(e.trimmingLeadingEdge(2, previous, nullptr), e.trimmingStart(2, previous));
    const PlacedEntry butted = entry(0, 64, 0);
    EXPECT_EQ(butted.trimmingLeadingEdge(-6, previous, nullptr), butted.sliding(-6, previous));

    const PlacedEntry first = entry(4, 64, 0);
    const PlacedEntry next16 = entry(0, 64, 16);
    EXPECT_EQ(first.firstCueIn(-10, nullptr), 0);
    EXPECT_EQ(first.firstCueIn(100, nullptr), 63);
    EXPECT_EQ(first.firstCueIn(100, &next16), 47);
    EXPECT_EQ(entry(-2, 64, 0).firstCueIn(-5, nullptr), -2);

    // Dragging the trailing edge past the audio's end opens a transition of the whole amount
    // into a next entry without one; into one that already overlaps it stops at the end.
    const PlacedEntry out = entry(0, 76, 8);
    EXPECT_EQ(out.trimmingTrailingEdge(10, &butted), (EndChange{80, 10, Swaps::automatic(10)}));
    EXPECT_EQ(Swaps::automatic(10), (Swaps{5, 7, 3}));
    const PlacedEntry next8 = entry(0, 64, 8, 80, bass4);
    // Only the 4 bars up to the audio's end at 80 are gained, so the overlap grows from 8 to 12.
    EXPECT_EQ(out.trimmingTrailingEdge(10, &next8), (EndChange{80, 12, bass4}));
    EXPECT_EQ(out.trimmingTrailingEdge(10, nullptr), (EndChange{80, std::nullopt, std::nullopt}));
}

TEST(EditGeometry, MovingTransition) {
    const PlacedEntry e = entry(0, 64, 8);
    // Going left, the two cues stop separately: the previous cue out at 1 + 8 = 9, and this cue in
    // at -7, where one of the 8 transition bars still has audio.
    EXPECT_EQ(e.movingTransition(-100, previous), (PlacedEntry::TransitionMove{9, -7}));
    // Going right, the previous cue out may pass its audio by 7 bars, 80 + 7 = 87, and the cue in
    // moves by the same 23.
    EXPECT_EQ(e.movingTransition(100, previous), (PlacedEntry::TransitionMove{87, 23}));
    EXPECT_EQ(e.movingTransition(3, previous), (PlacedEntry::TransitionMove{67, 3}));
    EXPECT_EQ(e.movingTransition(0, previous), (PlacedEntry::TransitionMove{64, 0}));
}
