/*
 * Checks the gains that a track and its neighbour get at a given set bar, during a transition and
 * around it. Two shared entries serve as fixtures: one plays from bar 0, the other overlaps it
 * from bar 100 to 116. A call passes the entry itself plus the entry that follows it, because the
 * following entry's overlap, swaps and fade-out shape the end of the earlier track. A null next
 * entry means there is no such end.
 */
#include "set/TransitionCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

PlacedEntry placed(std::int64_t startBar, std::int64_t overlap, Swaps swaps, std::int64_t fadeIn, std::int64_t fadeOut) {
    return PlacedEntry(Uuid::random(), FileUrl::fromPath("/music/t.mp3"), startBar, 0, 200, overlap, swaps, {}, fadeIn, fadeOut,
                       200, std::nullopt);
}

// The outgoing track of the transitions below: first of the set, from bar 0.
const PlacedEntry outgoing = placed(0, 0, Swaps{0, std::nullopt, std::nullopt}, 0, 0);

// 16 bars from set bar 100, fades of 4, lows swapping at bar 8.
const PlacedEntry incoming = placed(100, 16, Swaps{8, std::nullopt, std::nullopt}, 4, 4);

}  // namespace

// The fade-in covers bars 100 to 104 and the fade-out bars 112 to 116, both passing sqrt(0.5)
// halfway. The low swap starts at 100 + 8 = 108 and takes a quarter of a bar, so both tracks sit
// at 0.5 at 108.125.
TEST(TransitionCurves, SixteenBarTransitionWithLowSwap) {
    struct Case {
        double bar;
        MixGains in;   // the incoming track's gains
        MixGains out;  // the outgoing track's gains
    };
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {99.0, {0, 0, 1, 1}, {1, 1, 1, 1}},
        {100.0, {0, 0, 1, 1}, {1, 1, 1, 1}},
        {102.0, {float(s), 0, 1, 1}, {1, 1, 1, 1}},
        {104.0, {1, 0, 1, 1}, {1, 1, 1, 1}},
        {108.0, {1, 0, 1, 1}, {1, 1, 1, 1}},
        {108.125, {1, 0.5, 1, 1}, {1, 0.5, 1, 1}},
        {108.25, {1, 1, 1, 1}, {1, 0, 1, 1}},
        {112.0, {1, 1, 1, 1}, {1, 0, 1, 1}},
        {114.0, {1, 1, 1, 1}, {float(s), 0, 1, 1}},
        {116.0, {1, 1, 1, 1}, {0, 0, 1, 1}},
        {300.0, {1, 1, 1, 1}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const MixGains in = TransitionCurves::gains(incoming, nullptr, c.bar);
        const MixGains out = TransitionCurves::gains(outgoing, &incoming, c.bar);
        for (auto field : {&MixGains::volume, &MixGains::low, &MixGains::mid, &MixGains::high}) {
            EXPECT_NEAR(in.*field, c.in.*field, 1e-6) << "incoming at " << c.bar;
            EXPECT_NEAR(out.*field, c.out.*field, 1e-6) << "outgoing at " << c.bar;
        }
        EXPECT_EQ(TransitionCurves::levels(outgoing, &incoming, c.bar), std::make_pair(out.volume, out.low));
    }
    EXPECT_NEAR(TransitionCurves::gains(incoming, nullptr, 102).volume, 0.7071, 1e-4);
    // The limit leaves room for a rounding residue at the end of the fade, where an exact zero is
    // not promised.
    EXPECT_LT(TransitionCurves::gains(outgoing, &incoming, 116).volume, 1e-6);
    EXPECT_EQ(TransitionCurves::gains(incoming, nullptr, 100), (MixGains{0, 0, 1, 1}));
}

TEST(TransitionCurves, FadesShorterThanOneBarAreSteps) {
    const PlacedEntry in = placed(100, 16, Swaps{}, 0, 0);
    EXPECT_EQ(TransitionCurves::gains(in, nullptr, 99.99).volume, 0);
    EXPECT_EQ(TransitionCurves::gains(in, nullptr, 100).volume, 1);
    EXPECT_EQ(TransitionCurves::gains(outgoing, &in, 115.99).volume, 1);
    EXPECT_LT(TransitionCurves::gains(outgoing, &in, 116).volume, 1e-6);
}

// A swap bar equal to the overlap leaves no room for the quarter-bar ramp, so the gain must
// already be 1 at bar 116 instead of starting to rise there.
TEST(TransitionCurves, SwapAtTheEndOfTheTransitionJumps) {
    const PlacedEntry in = placed(100, 16, Swaps{std::nullopt, 16, std::nullopt}, 4, 4);
    EXPECT_EQ(TransitionCurves::gains(in, nullptr, 115.99).mid, 0);
    EXPECT_EQ(TransitionCurves::gains(in, nullptr, 116).mid, 1);
    EXPECT_EQ(TransitionCurves::gains(outgoing, &in, 115.99).mid, 1);
    // Bands without a swap bar keep gain 1 on both sides.
    EXPECT_EQ(TransitionCurves::gains(in, nullptr, 101).low, 1);
    EXPECT_EQ(TransitionCurves::gains(outgoing, &in, 115).low, 1);
}

TEST(TransitionCurves, TracksWithoutTransitions) {
    // The first track (overlap 0) never fades in; the last (no next) never fades out.
    EXPECT_EQ(TransitionCurves::gains(outgoing, nullptr, -5), MixGains{});
    EXPECT_EQ(TransitionCurves::gains(outgoing, nullptr, 1e6), MixGains{});
    const PlacedEntry butted = placed(200, 0, Swaps{}, 0, 0);
    // With an overlap of 0 nothing fades, even at bar 250, which is past the outgoing track's end
    // at bar 200.
    EXPECT_EQ(TransitionCurves::gains(outgoing, &butted, 250), MixGains{});
}

TEST(MixGains, BandSubscript) {
    // Four distinct values make an index that is off by one, such as low returning the volume,
    // show up.
    const MixGains g{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(g[SwapBand::low], 0.2f);
    EXPECT_EQ(g[SwapBand::mid], 0.3f);
    EXPECT_EQ(g[SwapBand::high], 0.4f);
    EXPECT_EQ(MixGains{}, (MixGains{1, 1, 1, 1}));
}
