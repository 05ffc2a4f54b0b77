/*
 * Reduces band signals to a fixed number of points per second and checks how many points come out
 * and how they are scaled to bytes. The number of points follows the length of the full signal,
 * even where a band is shorter.
 */
#include "analysis/WaveformBuilder.h"

#include <gtest/gtest.h>

TEST(WaveformBuilder, PointCountTruncates) {
    const double fs = 22050;
    // The last two cases have a fraction to drop: 220610 samples make 1000.499 points and 220
    // samples make 0.998, so no point at all.
    for (const auto& [samples, points] : {std::pair{std::size_t(220500), std::size_t(1000)},  // 10 s
                                          std::pair{std::size_t(220610), std::size_t(1000)},  // 10.005 s
                                          std::pair{std::size_t(220), std::size_t(0)}}) {
        BandSignals bands;
        bands.sampleRate = fs;
        bands.full.assign(samples, 0.1f);
        bands.low = bands.mid = bands.high = bands.full;
        const Waveform waveform = WaveformBuilder::build(bands, 100);
        EXPECT_EQ(waveform.pointsPerSecond, 100);
        EXPECT_EQ(waveform.low.size(), points);
        EXPECT_EQ(waveform.mid.size(), points);
        EXPECT_EQ(waveform.high.size(), points);
    }
}

TEST(WaveformBuilder, EachBandScaledToItsOwnPeaks) {
    BandSignals bands;
    bands.sampleRate = 1000;
    bands.full.assign(100000, 0);  // 100 s: 1000 points of 100 samples
    bands.low = bands.full;
    // Even points hold −0.4 and odd ones 0.2. Point 2 has to reach 255 from negative samples
    // alone, so the magnitude counts and not the sign.
    for (std::size_t i = 0; i < 100000; ++i) bands.low[i] = (i / 100) % 2 ? 0.2f : -0.4f;
    // The outlier touches one point in 1000, so the reference level stays at 0.4. If it rose to
    // 1.0, point 2 would come out as 102 instead of 255.
    bands.low[5] = 1.0f;  // one outlier above the 99.5th percentile clips
    bands.mid.assign(100000, 0);  // a silent band
    bands.high.assign(50000, 0.3f);  // shorter than the track: later points are empty
    const Waveform waveform = WaveformBuilder::build(bands, 10);
    ASSERT_EQ(waveform.count(), 1000);
    EXPECT_EQ(waveform.low[0], 255);
    EXPECT_EQ(waveform.low[1], 128);  // 0.2 ÷ 0.4 × 255 = 127.5, away from zero
    EXPECT_EQ(waveform.low[2], 255);
    EXPECT_EQ(waveform.mid, std::vector<std::uint8_t>(1000, 0));
    // 50000 samples fill points 0 to 499, so this is the last one with audio.
    EXPECT_EQ(waveform.high[499], 255);
    EXPECT_EQ(waveform.high[500], 0);
}
