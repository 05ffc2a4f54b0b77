/*
 * Feeds the meter synthetic signals whose level in each band can be worked out by hand. The meter
 * turns one window of samples into three RMS levels, and the sample rate given at construction
 * fixes which frequency bins belong to which band. Rates that leave a band without bins, and
 * windows of the wrong length, must end the process.
 */
#include "engine/BandMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<float> sine(double frequency, double amplitude, double rate = 44100) {
    std::vector<float> samples(BandMeter::size);
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * double(n) / rate + 0.3));
    return samples;
}

}  // namespace

TEST(BandMeter, BandEdgesFollowTheRate) {
    struct Case { double rate; int a, b; };
    // The edges fit 200 Hz and 4 kHz rounded to the nearest bin of rate / 2048. At 44100 a bin is
    // 21.53 Hz wide: 200 / 21.53 = 9.29 gives 9, and 4000 / 21.53 = 185.8 gives 186.
    for (const Case c : {Case{44100, 9, 186}, Case{48000, 9, 171}, Case{96000, 4, 85}}) {
        const BandMeter meter(c.rate);
        EXPECT_EQ(meter.low(), (BandMeter::Bins{1, c.a})) << c.rate;
        EXPECT_EQ(meter.mid(), (BandMeter::Bins{c.a, c.b})) << c.rate;
        EXPECT_EQ(meter.high(), (BandMeter::Bins{c.b, 1024})) << c.rate;
    }
}

TEST(BandMeter, LevelsAreTheRmsOfEachBand) {
    struct Case { const char* name; std::vector<float> samples; FeedLevels expected; double tolerance; };
    // Despite its name this is 1/√2, the RMS of a sine of amplitude 1.
    const float root2 = static_cast<float>(M_SQRT1_2);
    // The low band starts at bin 1, yet a constant still reads 0.6 / √3 = 0.346: a Hann window
    // spreads a third of its power into the bins next to bin 0.
    const Case cases[] = {
        {"silence", std::vector<float>(BandMeter::size, 0.0f), {0, 0, 0}, 0},
        {"1000 Hz", sine(1000, 1), {0, root2, 0}, 0.005},
        {"100 Hz", sine(100, 0.5), {0.5f * root2, 0, 0}, 0.005},
        {"10 kHz", sine(10000, 0.25), {0, 0, 0.25f * root2}, 0.005},
        {"constant", std::vector<float>(BandMeter::size, 0.6f), {static_cast<float>(0.6 / std::sqrt(3.0)), 0, 0}, 0.001},
    };
    // One meter serves all the cases, so anything a window left behind would show in the next one.
    BandMeter meter(44100);
    for (const Case& c : cases) {
        const FeedLevels got = meter.levels(c.samples);
        EXPECT_NEAR(got.low, c.expected.low, c.tolerance) << c.name;
        EXPECT_NEAR(got.mid, c.expected.mid, c.tolerance) << c.name;
        EXPECT_NEAR(got.high, c.expected.high, c.tolerance) << c.name;
    }
}

TEST(BandMeter, TwoBandsAtOnceReadIndependently) {
    std::vector<float> samples = sine(60, 0.4);
    const std::vector<float> high = sine(8000, 0.2);
    for (size_t n = 0; n < samples.size(); ++n) samples[n] += high[n];
    const FeedLevels got = BandMeter(44100).levels(samples);
    EXPECT_NEAR(got.low, 0.4 * M_SQRT1_2, 0.005);
    EXPECT_NEAR(got.mid, 0, 0.005);
    EXPECT_NEAR(got.high, 0.2 * M_SQRT1_2, 0.005);
}

TEST(BandMeterDeathTest, MisuseStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // At 4000 Hz the bins end at 2000 Hz, below the upper edge; at 1 MHz a single bin is 488 Hz
    // wide, more than the whole low band.
    EXPECT_DEATH(BandMeter(4000), "band");
    EXPECT_DEATH(BandMeter(1e6), "band");
    EXPECT_DEATH(BandMeter(0), "sample rate");
    EXPECT_DEATH(BandMeter(44100).levels(std::vector<float>(1024)), "2048");
}
