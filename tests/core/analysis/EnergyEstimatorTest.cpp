#include "analysis/EnergyEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using EnergyEstimator::Features;

TEST(EnergyEstimator, ModelLevels) {
    struct Case {
        Features features;
        std::int64_t expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, 10},            // the intercept, 10.2515
        {{-100, 0, 0, 0, 0}, 1},          // 0.57
        {{-200, 0, 0, 0, 0}, 1},          // far below 1
        {{100, 0, 0, 0, 0}, 10},          // far above 10
        {{0, 0, 0, 0.5f, 0}, 5},          // 5.2586
        {{-20, 5, -10, 0.2f, 12}, 5},     // 10.2515 − 1.936 + 0.3315 − 0.774 − 1.99716 − 0.9624 = 4.91
        {{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(EnergyEstimator::estimate(c.features), c.expected) << c.features.loudness;
}

TEST(EnergyEstimator, HalvesRoundAwayFromZero) {
    // A loudness at which the single-precision model gives exactly 5.5.
    float loudness = (5.5f - 10.2515f) / 0.0968f;
    for (int step = 0; step < 200 && 10.2515f + 0.0968f * loudness != 5.5f; ++step)
        loudness = std::nextafter(loudness, 10.2515f + 0.0968f * loudness < 5.5f ? 0.0f : -100.0f);
    ASSERT_EQ(10.2515f + 0.0968f * loudness, 5.5f);
    EXPECT_EQ(EnergyEstimator::estimate(Features{loudness, 0, 0, 0, 0}), 6);
}

namespace {

// Bands at 1000 samples per second: `full` a square wave of ±amplitude per bar (so peak and RMS
// are equal), `low` half of it, `high` silent.
BandSignals bandsOf(const std::vector<float>& barAmplitudes, double barSeconds) {
    BandSignals bands;
    bands.sampleRate = 1000;
    for (float amplitude : barAmplitudes)
        for (int i = 0; i < int(barSeconds * 1000); ++i) bands.full.push_back(i % 2 ? amplitude : -amplitude);
    for (float v : bands.full) bands.low.push_back(v / 2);
    bands.high.assign(bands.full.size(), 0);
    bands.mid = bands.high;
    bands.sub = bands.low;
    return bands;
}

}  // namespace

TEST(EnergyEstimator, FeaturesOfTheLoudBars) {
    const BeatGrid grid{120, 0, 0, 1};  // bars of 2 s from 0
    const BandSignals loud = bandsOf({0.5f, 0.5f, 0.5f, 0.5f}, 2);
    const auto features = EnergyEstimator::features(loud, grid, 4);
    ASSERT_TRUE(features);
    EXPECT_NEAR(features->loudness, 20 * std::log10(0.5), 1e-3);
    EXPECT_NEAR(features->bassRatio, 20 * std::log10(0.5), 1e-3);
    EXPECT_NEAR(features->highRatio, -120 - 20 * std::log10(0.5), 1e-3);
    EXPECT_EQ(features->highFlux, 0);  // a silent high band
    EXPECT_NEAR(features->crest, 0, 1e-3);

    // Quiet bars more than 6 dB down leave the features alone.
    const BandSignals withQuiet = bandsOf({0.01f, 0.5f, 0.5f, 0.01f, 0.5f, 0.5f}, 2);
    const auto same = EnergyEstimator::features(withQuiet, grid, 6);
    ASSERT_TRUE(same);
    EXPECT_NEAR(same->loudness, features->loudness, 1e-3);

    // A last bar reaching past the end uses the samples there are; no bars give no features.
    const auto pastTheEnd = EnergyEstimator::features(loud, BeatGrid{120, 1, 0, 1}, 4);
    ASSERT_TRUE(pastTheEnd);
    EXPECT_NEAR(pastTheEnd->loudness, features->loudness, 1e-3);
    EXPECT_EQ(EnergyEstimator::features(loud, grid, 0), std::nullopt);
}
