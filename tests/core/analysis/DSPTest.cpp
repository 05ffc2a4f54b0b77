/*
 * Checks two numeric helpers against small tables worked out by hand: a nearest-rank percentile
 * and the mean square of each whole frame. The death test pins the precondition that the hop is
 * positive.
 */
#include "analysis/DSP.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DSPPercentile, NearestRankWithoutInterpolation) {
    struct Case {
        std::vector<float> values;
        double p;
        float expected;
    };
    // The numbers 1 to 10 shuffled, so after sorting index i holds i + 1. The index is p · (count
    // − 1) rounded: 0.995 · 9 = 8.955 gives index 9, value 10.
    const std::vector<float> tenValues = {5, 3, 9, 1, 7, 2, 8, 4, 10, 6};
    const Case cases[] = {
        {{3, 1, 2}, 0.5, 2},
        {{}, 0.5, 0},
        {{42}, 0.0, 42},
        {{42}, 1.0, 42},
        {tenValues, 0.995, 10},  // index 8.955 rounds to 9
        {tenValues, 0.0, 1},
        {tenValues, 1.0, 10},
        {tenValues, 0.5, 6},     // index 4.5 rounds away from zero to 5
        {tenValues, 0.45, 5},    // index 4.05 rounds to 4
        {{4, 1, 3, 2}, 0.5, 3},  // index 1.5 → 2
        {{1, 2}, -0.5, 1},       // clamped into the array
        {{1, 2}, 1.5, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DSP::percentile(c.values, c.p), c.expected) << "p = " << c.p << ", count " << c.values.size();
    }
}

TEST(DSPPercentile, LeavesTheInputUnsorted) {
    const std::vector<float> values = {3, 1, 2};
    // The result is ignored on purpose; what matters is that any sorting happens on a copy.
    DSP::percentile(values, 0.5);
    EXPECT_EQ(values, (std::vector<float>{3, 1, 2}));
}

TEST(DSPFrameEnergy, MeanSquarePerWholeFrame) {
    struct Case {
        std::vector<float> signal;
        int hop;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {{1, -1, 2, 2, 3}, 2, {1, 4}},  // trailing partial frame dropped
        {{1, 3}, 2, {5}},
        {{2, -3}, 1, {4, 9}},
        {{1}, 2, {}},
        {{}, 64, {}},
        {{0.5f, 0.5f, 0.5f, 0.5f}, 4, {0.25f}},
    };
    for (const Case& c : cases) {
        // Exact comparison works because these means have exact float values: the first case gives
        // (1 + 1) / 2 = 1 and (4 + 4) / 2 = 4.
        EXPECT_EQ(DSP::frameEnergy(c.signal, c.hop), c.expected) << "hop " << c.hop;
    }
}

TEST(DSPFrameEnergyDeathTest, NonPositiveHopStops) {
    const std::vector<float> signal = {1, 2, 3};
    EXPECT_DEATH(DSP::frameEnergy(signal, 0), "hop");
}
