/*
 * Checks how a signal becomes an onset envelope. Samples are grouped into whole frames of `hop`,
 * frame energies are averaged over a smoothing window, the square root gives `level`, and `values`
 * keeps the positive part of its slope. The tests use single loud frames, steps and a steady sine,
 * so that the expected numbers follow from window positions alone.
 */
#include "analysis/OnsetEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

TEST(OnsetEnvelope, ShorterThanOneHopIsEmptyWithTheFrameRateKept) {
    for (std::size_t count : {0u, 1u, 63u}) {
        const std::vector<float> signal(count, 0.5f);
        const OnsetEnvelope envelope = OnsetEnvelope::amplitudeRise(signal, 22050, 64, 8);
        EXPECT_TRUE(envelope.values.empty());
        EXPECT_TRUE(envelope.level.empty());
        // The frame rate is 22050 / 64, which a double holds exactly, and it stays valid even
        // without frames.
        EXPECT_EQ(envelope.frameRate, 344.53125);
    }
}

TEST(OnsetEnvelope, OneOrTwoFramesHaveNoRise) {
    for (std::size_t count : {64u, 127u, 128u}) {
        std::vector<float> signal(count, 0.0f);
        // With 127 samples the loud one lies in the dropped partial frame; with 128 it lies in the
        // second frame. Even then `values` stays 0, because both frames are ends and have no
        // neighbour on one side.
        signal.back() = 1.0f;
        const OnsetEnvelope envelope = OnsetEnvelope::amplitudeRise(signal, 22050, 64, 2);
        EXPECT_EQ(envelope.values, std::vector<float>(count / 64, 0.0f));
        EXPECT_EQ(envelope.level.size(), count / 64);
    }
}

TEST(OnsetEnvelope, SmoothingWindowAroundEachFrame) {
    // One loud frame (index 10, energy 1) shows in the level of the frames whose window holds
    // it: j − 3 … j + 4 for smoothing 8, j … j + 1 for smoothing 2; always divided by S.
    constexpr int hop = 4;
    std::vector<float> signal(20 * hop, 0.0f);
    for (int n = 10 * hop; n < 11 * hop; ++n) signal[std::size_t(n)] = 1.0f;
    const struct {
        int smoothing;
        // For smoothing 8 the window j − 3 … j + 4 contains frame 10 when j runs from 6 to 13.
        int firstLit, lastLit;
    } cases[] = {{8, 6, 13}, {2, 9, 10}, {1, 10, 10}, {3, 9, 11}};
    for (const auto& c : cases) {
        const OnsetEnvelope envelope = OnsetEnvelope::amplitudeRise(signal, 1000, hop, c.smoothing);
        ASSERT_EQ(envelope.level.size(), 20u);
        for (int j = 0; j < 20; ++j) {
            // One frame of energy 1 averaged over S frames gives 1 / S, so the level is its root:
            // about 0.354 for smoothing 8.
            const float expected = (j >= c.firstLit && j <= c.lastLit) ? std::sqrt(1.0f / float(c.smoothing)) : 0.0f;
            EXPECT_FLOAT_EQ(envelope.level[std::size_t(j)], expected) << "S " << c.smoothing << " frame " << j;
        }
        EXPECT_EQ(envelope.frameRate, 250);
    }
}

TEST(OnsetEnvelope, ValuesAreThePositiveSlopeOverTwoFrames) {
    // Frame energies 0, 0, 1, 4, 4, 1, 0 with smoothing 1: level = √energy.
    constexpr int hop = 2;
    const std::vector<float> amplitudes = {0, 0, 1, 2, 2, 1, 0};
    std::vector<float> signal;
    // Each amplitude fills one frame, so the frame's mean square is a² and the level returns a
    // exactly.
    for (float a : amplitudes) signal.insert(signal.end(), hop, a);
    const OnsetEnvelope envelope = OnsetEnvelope::amplitudeRise(signal, 100, hop, 1);
    EXPECT_EQ(envelope.level, amplitudes);
    // values[k] = max(level[k+1] − level[k−1], 0); ends are 0.
    EXPECT_EQ(envelope.values, (std::vector<float>{0, 1, 2, 1, 0, 0, 0}));
}

TEST(OnsetEnvelope, SteadySineHasConstantLevelAndNoRise) {
    constexpr double rate = 22050;
    // Three full periods fit in 64 samples, which gives each frame the same energy; otherwise the
    // level would ripple.
    constexpr double frequency = rate * 3 / 64;  // whole periods in every frame
    std::vector<float> signal(static_cast<std::size_t>(rate));
    for (std::size_t n = 0; n < signal.size(); ++n)
        signal[n] = 0.5f * float(std::sin(2.0 * std::numbers::pi * frequency * double(n) / rate));
    const OnsetEnvelope envelope = OnsetEnvelope::amplitudeRise(signal, rate, 64, 8);
    ASSERT_EQ(envelope.values.size(), 344u);
    const float rms = 0.5f / std::sqrt(2.0f);
    // Limits j to windows that lie fully inside the envelope, from j − 3 ≥ 0 to j + 4 below the
    // size.
    for (std::size_t j = 3; j + 4 < envelope.level.size(); ++j) EXPECT_NEAR(envelope.level[j], rms, 1e-5) << j;
    // One frame narrower on each side, since values[k] reads the levels at k − 1 and k + 1.
    for (std::size_t k = 4; k + 5 < envelope.values.size(); ++k) EXPECT_NEAR(envelope.values[k], 0.0f, 1e-5) << k;
    // The window runs off the ends, where the level falls and the start rises.
    EXPECT_LT(envelope.level.front(), rms * 0.8f);
    // Frame 0 sees 5 of its 8 window frames and frame 2 sees 7, so the rise is rms · (√(7/8) −
    // √(5/8)) ≈ 0.051.
    EXPECT_GT(envelope.values[1], 0.01f);
    for (float v : envelope.values) EXPECT_GE(v, 0.0f);
}
