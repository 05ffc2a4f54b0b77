/*
 * Checks the crossfader position, low-swap marker and texts that a Mix derives from a list of
 * timeline clips and a time in seconds. Each test describes its clips in bars, turns them into
 * TimelineClip values and multiplies bar numbers by the bar duration to get the moment. Position 0
 * stands for lane 0 and 1 for lane 1, so the same moment gives mirrored positions when the
 * incoming lane changes. The tests share no state: each Mix is built afresh from its arguments.
 */
#include "app/decks/Mix.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Two seconds a bar (120 BPM).
constexpr double bar = 2.0;

struct ClipSpec {
    ClipSpec(std::int64_t startBar, std::int64_t lengthBars, int lane, std::int64_t overlapBars = 0,
             std::optional<std::int64_t> bassSwapBar = std::nullopt)
        : startBar(startBar), lengthBars(lengthBars), lane(lane), overlapBars(overlapBars), bassSwapBar(bassSwapBar) {}
    std::int64_t startBar;
    std::int64_t lengthBars;
    int lane;
    std::int64_t overlapBars;
    // Counted from the clip's own start, not from the start of the set; none means the transition
    // has no low swap.
    std::optional<std::int64_t> bassSwapBar;
};

std::vector<TimelineClip> clips(const std::vector<ClipSpec>& specs) {
    std::vector<TimelineClip> made;
    for (const ClipSpec& spec : specs) {
        TimelineClip clip;
        clip.placed.id = Uuid::random();
        clip.placed.startBar = spec.startBar;
        // Starting 4 bars into the track keeps track bars and set bars apart; a 32-bar clip runs
        // from cue bar 4 to 36.
        clip.placed.cueInBar = 4;
        clip.placed.cueOutBar = 4 + spec.lengthBars;
        clip.placed.overlapBars = spec.overlapBars;
        clip.placed.bassSwapBar = spec.bassSwapBar;
        clip.barDuration = bar;
        clip.lane = spec.lane;
        // Must be read before the push below, while the list is still empty for the first clip.
        clip.isFirst = made.empty();
        made.push_back(clip);
    }
    return made;
}

// A 16-bar transition at bar 16 into a clip in `lane`, the lows swapping 8 bars in.
std::vector<TimelineClip> transitionInto(int lane) {
    return clips({{0, 32, 1 - lane}, {16, 32, lane, 16, 8}, {40, 32, 1 - lane, 8}});
}

}  // namespace

TEST(Mix, FollowsARunningTransitionBarByBar) {
    struct Case {
        int lane;
        // Bars since the transition began at bar 16, so 4.5 is set bar 20.5, or 41 seconds.
        double barsIn;
        double position;
        std::optional<double> swap;
        QString progress, detail;
    };
    // At 4.5 bars in, 4.5 / 16 = 0.28125 toward lane 1, and 1 - 0.28125 = 0.71875 toward lane 0.
    // The bar under way counts from 1, hence 5, while the 3.5 bars left to the swap round up to 4.
    // From bar 8 on the countdown is empty.
    const std::vector<Case> cases{
        {1, 4.5, 0.28125, 0.5, "Mix 5 / 16 bars", "Low swap in 4 bars"},
        {0, 4.5, 0.71875, 0.5, "Mix 5 / 16 bars", "Low swap in 4 bars"},
        {1, 7.2, 0.45, 0.5, "Mix 8 / 16 bars", "Low swap in 1 bar"},
        {1, 8.0, 0.5, 0.5, "Mix 9 / 16 bars", ""},
        {1, 12.0, 0.75, 0.5, "Mix 13 / 16 bars", ""},
        {1, 0.0, 0.0, 0.5, "Mix 1 / 16 bars", "Low swap in 8 bars"},
        {0, 0.0, 1.0, 0.5, "Mix 1 / 16 bars", "Low swap in 8 bars"},
        {1, 15.99, 15.99 / 16, 0.5, "Mix 16 / 16 bars", ""},
    };
    for (const Case& c : cases) {
        const Mix mix(transitionInto(c.lane), (16 + c.barsIn) * bar);
        EXPECT_NEAR(mix.position, c.position, 1e-9) << c.lane << " " << c.barsIn;
        // 8 / 16 is exact in binary, so the swap needs no tolerance, unlike a position computed
        // from 7.2 bars.
        EXPECT_EQ(mix.swap, c.swap) << c.barsIn;
        EXPECT_TRUE(mix.isMixing);
        EXPECT_EQ(mix.progress, c.progress) << c.barsIn;
        EXPECT_EQ(mix.detail, c.detail) << c.barsIn;
    }
}

TEST(Mix, ATransitionWithoutLowSwapHasNoSwapMarker) {
    const Mix mix(clips({{0, 32, 0}, {16, 32, 1, 16, std::nullopt}}), 20 * bar);
    EXPECT_TRUE(mix.isMixing);
    EXPECT_EQ(mix.swap, std::nullopt);
    EXPECT_EQ(mix.detail, QString());
    EXPECT_EQ(mix.progress, QStringLiteral("Mix 5 / 16 bars"));
}

TEST(Mix, OutsideATransitionStandsOnThePlayingSideAndCountsDownToTheNextMix) {
    struct Case {
        const char* name;
        std::vector<ClipSpec> specs;
        double time;
        double position;
        QString progress;
    };
    // Countdowns run to the start of the next overlapping clip: from bar 4 to 16 is 12 bars, 0:24,
    // and from bar -5 past the hard cut at 32 to 56 is 61 bars, 2:02.
    const std::vector<Case> cases{
        // The outgoing clip's end is exclusive: only the incoming lane-1 clip plays there.
        {"outgoing end", {{0, 32, 0}, {16, 32, 1, 16, 8}, {40, 32, 0, 8}}, 32 * bar, 1, "Next mix in 0:16"},
        {"lane 0 alone", {{0, 32, 0}, {16, 32, 1, 16, 8}}, 4 * bar, 0, "Next mix in 0:24"},
        {"after the last clip", {{0, 32, 0}, {16, 32, 1, 16, 8}}, 60 * bar, 0, ""},
        {"empty set", {}, 10, 0, ""},
        // The first clip and a hard cut are never the next mix.
        {"before the first clip", {{0, 32, 0}, {32, 32, 1, 0}, {56, 32, 0, 8}}, -5 * bar, 0, "Next mix in 2:02"},
        {"before a hard cut", {{0, 32, 0}, {32, 32, 1, 0}}, 10 * bar, 0, ""},
        // Two clips sound together, but the incoming one has no overlap: no transition.
        {"no overlap", {{0, 32, 0}, {16, 32, 1, 0}}, 20 * bar, 0, ""},
    };
    for (const Case& c : cases) {
        const Mix mix(clips(c.specs), c.time);
        EXPECT_EQ(mix.position, c.position) << c.name;
        EXPECT_FALSE(mix.isMixing) << c.name;
        EXPECT_EQ(mix.swap, std::nullopt) << c.name;
        EXPECT_EQ(mix.detail, QString()) << c.name;
        EXPECT_EQ(mix.progress, c.progress) << c.name;
    }
}

TEST(Mix, TwoClipsStartingTogetherTakeTheLaneZeroClipAsIncoming) {
    // Both start at bar 16 with a 16-bar overlap: the crossfader travels toward lane 0.
    const Mix mix(clips({{16, 32, 0, 16, 8}, {16, 32, 1, 16, 4}}), 20 * bar);
    EXPECT_TRUE(mix.isMixing);
    // Four of 16 bars in, travelling from 1 toward 0: 1 - 0.25.
    EXPECT_DOUBLE_EQ(mix.position, 0.75);
    // The lane-1 clip's swap at bar 4 would give 0.25 instead.
    EXPECT_EQ(mix.swap, 0.5) << "the lane-0 clip's swap bar";
}

TEST(Mix, EqualMomentsGiveEqualValues) {
    const auto set = transitionInto(1);
    EXPECT_EQ(Mix(set, 41), Mix(set, 41));
    EXPECT_NE(Mix(set, 41), Mix(set, 43));
    // These moments lie 7.5 and 8 bars into the transition, on either side of the countdown's end.
    EXPECT_NE(Mix(set, 47), Mix(set, 48)) << "the swap countdown ends at bar 8 of the transition";
}
