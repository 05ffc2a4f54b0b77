/*
 * Runs short signals through the compressor in place, block by block, and checks its ceiling, its
 * delay and its loudness. The output lags the input by the latency, so comparisons of the two
 * shift by 65 frames. Drive and bus reduction move gradually towards targets set by setAmount and
 * carry over from one call to the next. Tests of settled values therefore let enough audio pass
 * first.
 */
#include "engine/Compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double rate = 44100;

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t frames, float value = 0) : left(frames, value), right(frames, value) {}
};

// Overwrites s with the output. The last block may be shorter, and c keeps its state, so several
// runs act as one continuous stream.
void run(Compressor& c, Stereo& s, size_t block = 512) {
    for (size_t at = 0; at < s.left.size(); at += block) {
        const size_t n = std::min(block, s.left.size() - at);
        c.process(s.left.data() + at, s.right.data() + at, static_cast<std::int64_t>(n));
    }
}

float peak(const std::vector<float>& v, size_t from = 0) {
    float p = 0;
    for (size_t i = from; i < v.size(); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

// Measures from up to but not including to. There is no floor here, so a silent range gives minus
// infinity.
double rmsDb(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    return 10 * std::log10(sum / double(to - from));
}

}  // namespace

TEST(Compressor, ConstructionAt44100) {
    Compressor c(rate);
    EXPECT_EQ(c.lookahead, 66);
    EXPECT_EQ(c.latencyFrames, 65);
    // This is -0.1 dB: 10^(-0.1 / 20) = 0.98855.
    EXPECT_FLOAT_EQ(c.ceiling, 0.9885531f);
    EXPECT_EQ(c.drive, 1);
    EXPECT_EQ(c.antiPumping, 0);
    EXPECT_EQ(c.busSlope, 0);
}

TEST(Compressor, FullScaleSquareIsLimitedAndDelayedWithoutOvershoot) {
    Compressor c(rate);
    Stereo s(44100);
    // The sign flips every 50 frames, so full level lasts throughout and the limiter gets no
    // pause.
    for (size_t i = 0; i < s.left.size(); ++i) s.left[i] = s.right[i] = ((i / 50) % 2) ? 1.0f : -1.0f;
    run(c, s);
    for (size_t i = 0; i < 65; ++i) ASSERT_EQ(s.left[i], 0.0f) << i;
    // No tolerance here: a single sample above the ceiling fails.
    EXPECT_LE(peak(s.left), 0.9885531f);
    // The square's first sample comes out 65 frames later at the ceiling.
    EXPECT_NEAR(std::fabs(s.left[65]), 0.9885531f, 1e-6);
    // Long after the start the peak still sits at the ceiling, so the limiter does not pull the
    // signal lower than needed.
    EXPECT_NEAR(peak(s.left, 20000), 0.9885531f, 1e-6);
}

TEST(Compressor, SingleOverloadedSampleReachesTheCeilingExactlyOnTime) {
    Compressor c(rate);
    Stereo s(4000);
    s.left[1000] = s.right[1000] = 2.0f;
    run(c, s, 1024);
    EXPECT_NEAR(s.left[1065], 0.9885531f, 1e-6);
    // The zeros around the overload must stay exact zeros: the delay moves the sample without
    // smearing it.
    for (size_t i = 0; i < s.left.size(); ++i) {
        if (i != 1065) { ASSERT_EQ(s.left[i], 0.0f) << i; }
    }
}

TEST(Compressor, FullAmountWithoutAntiPumpingIsTwelveDecibelsLouder) {
    Compressor c(rate);
    c.setAmount(1, false);
    Stereo s(44100);
    // 12 dB is a factor of about 3.98, so this peaks near 0.04 and the ceiling plays no part in
    // the measured gain.
    for (size_t i = 0; i < s.left.size(); ++i) s.left[i] = s.right[i] = 0.01f * std::sin(2 * M_PI * 440 * i / rate);
    const std::vector<float> input = s.left;
    run(c, s);
    // The input range starts 65 frames earlier so that both ranges cover the same samples. By
    // frame 30000 the drive has had time to reach its target.
    const double gain = rmsDb(s.left, 30000, 44100) - rmsDb(input, 30000 - 65, 44100 - 65);
    EXPECT_NEAR(gain, 12.0, 0.01);
}

TEST(Compressor, AntiPumpingBusReductionSettles) {
    Compressor c(rate);
    c.setAmount(1, true);
    // A steady 1 kHz sine whose detector power sits 9 dB above -18 dB. Behind the 150 Hz
    // high-pass a 1 kHz sine passes almost unchanged; its mean square is A²/2 per channel.
    const double powerDb = -18 + 9;
    // Solves A²/2 = 10^(-0.9) = 0.126 for A, giving about 0.50.
    const float amplitude = static_cast<float>(std::sqrt(2 * std::pow(10.0, powerDb / 10)));
    Stereo s(3 * 44100);
    for (size_t i = 0; i < s.left.size(); ++i) s.left[i] = s.right[i] = amplitude * std::sin(2 * M_PI * 1000 * i / rate);
    run(c, s);
    EXPECT_NEAR(c.busSlope, 0.6f, 1e-6);
    // Slope 0.6 times the 9 dB above the threshold makes 5.4 dB of reduction.
    EXPECT_NEAR(c.busReductionDb, 0.6 * 9, 0.1);
}

TEST(Compressor, GlidesEndExactlyOnTheirTargets) {
    Compressor c(rate);
    c.setAmount(1, true);
    Stereo s(4410);
    run(c, s);  // 100 ms is five glide time constants … and then the snap
    Stereo more(44100);
    run(c, more);
    // Compared exactly: a glide that merely creeps closer to its target would fail here.
    EXPECT_EQ(c.drive, c.targetDrive);
    EXPECT_EQ(c.antiPumping, 1.0f);
    EXPECT_EQ(c.busSlope, c.targetBusSlope);
    // Silence stays silence.
    EXPECT_EQ(peak(more.left), 0.0f);
}

TEST(Compressor, ZeroFramesDoNothing) {
    Compressor c(rate);
    float l = 0.5f, r = 0.5f;
    // One processed frame would put the delay line's silence in place of 0.5, so an unchanged
    // value shows that nothing was written.
    c.process(&l, &r, 0);
    EXPECT_EQ(l, 0.5f);
}
