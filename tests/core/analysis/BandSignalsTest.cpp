/*
 * Checks the band splitter on steady sines, whose level in each band can be compared with a
 * closed-form filter response. A sine goes through the BandSignals constructor or the static
 * lowPassed and highPassed functions, and gainDB then compares the output power with the input
 * power over the final half second, after the start-up transient has faded. The last test looks at
 * the start instead and reads the first output sample of an impulse.
 */
#include "analysis/BandSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double rate = 22050;

std::vector<float> sine(double frequency, double seconds, float amplitude = 0.5f) {
    std::vector<float> samples(std::size_t(seconds * rate));
    for (std::size_t n = 0; n < samples.size(); ++n)
        samples[n] = amplitude * float(std::sin(2.0 * std::numbers::pi * frequency * double(n) / rate));
    return samples;
}

// Level of `band` relative to `reference` in dB, over the last half second (steady state).
double gainDB(const std::vector<float>& band, const std::vector<float>& reference) {
    // Signals must hold at least 11025 samples (half a second at 22050), otherwise this unsigned
    // subtraction wraps to a huge index. The sines measured here last 2 or 3 seconds.
    const std::size_t from = band.size() - std::size_t(0.5 * rate);
    double bandPower = 0, referencePower = 0;
    for (std::size_t n = from; n < band.size(); ++n) {
        bandPower += double(band[n]) * band[n];
        referencePower += double(reference[n]) * reference[n];
    }
    return 10.0 * std::log10(bandPower / referencePower);
}

}  // namespace

TEST(BandSignals, CrossoverPointsAreHalfAmplitudeInBothNeighbours) {
    const double halfAmplitude = 20.0 * std::log10(0.5);  // −6.02 dB
    {
        // At the corner itself x = 1, so both the low-pass and the high-pass give 1 / (1 + 1) =
        // 0.5. The 2500 Hz low-pass that also shapes the mid band changes almost nothing this far
        // down.
        const BandSignals bands(sine(150, 2.0), rate);
        EXPECT_NEAR(gainDB(bands.low, bands.full), halfAmplitude, 0.1);
        EXPECT_NEAR(gainDB(bands.mid, bands.full), halfAmplitude, 0.1);
        EXPECT_LT(gainDB(bands.high, bands.full), -60);
    }
    {
        const BandSignals bands(sine(2500, 2.0), rate);
        EXPECT_NEAR(gainDB(bands.mid, bands.full), halfAmplitude, 0.1);
        EXPECT_NEAR(gainDB(bands.high, bands.full), halfAmplitude, 0.1);
        EXPECT_LT(gainDB(bands.low, bands.full), -60);
    }
}

TEST(BandSignals, EachBandFollowsTheFourthOrderResponse) {
    // A Linkwitz-Riley fourth-order pair has magnitudes 1 / (1 + x⁴) (low-pass) and
    // x⁴ / (1 + x⁴) (high-pass); for these digital filters x = tan(πf/fs) / tan(π·corner/fs).
    const auto lowPass = [](double f, double corner) {
        const double x = std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * corner / rate);
        return 1.0 / (1.0 + std::pow(x, 4));
    };
    // The complement works because 1 − 1 / (1 + x⁴) = x⁴ / (1 + x⁴).
    const auto highPass = [&](double f, double corner) { return 1.0 - lowPass(f, corner); };
    const auto dB = [](double gain) { return 20.0 * std::log10(gain); };
    for (double f : {40.0, 90.0, 300.0, 700.0, 1500.0, 4000.0, 8000.0}) {
        const BandSignals bands(sine(f, 3.0), rate);
        const struct {
            const char* name;
            // A reference into `bands`, so the table must not outlive the loop pass that built
            // both.
            const std::vector<float>& band;
            double expectedDB;
        } checks[] = {
            {"low", bands.low, dB(lowPass(f, 150))},
            {"sub", bands.sub, dB(lowPass(f, 150) * lowPass(f, 90))},
            {"mid", bands.mid, dB(highPass(f, 150) * lowPass(f, 2500))},
            {"high", bands.high, dB(highPass(f, 2500))},
        };
        for (const auto& check : checks) {
            // Deep in the stop band only an upper limit is checked, since a tiny residue would
            // upset an exact comparison in dB. At 700 Hz the low band has x ≈ 4.68 and an expected
            // level near −54 dB, so it takes that branch.
            const double gain = gainDB(check.band, bands.full);
            if (check.expectedDB < -40)
                EXPECT_LT(gain, -35) << check.name << " at " << f << " Hz";
            else
                EXPECT_NEAR(gain, check.expectedDB, 0.1) << check.name << " at " << f << " Hz";
        }
    }
}

TEST(BandSignals, KeepsTheInputAndItsLength) {
    const std::vector<float> input = sine(440, 0.1);
    const BandSignals bands(input, rate);
    EXPECT_EQ(bands.full, input);
    EXPECT_EQ(bands.sampleRate, rate);
    for (const auto* band : {&bands.low, &bands.sub, &bands.mid, &bands.high}) EXPECT_EQ(band->size(), input.size());

    const BandSignals empty(std::vector<float>{}, rate);
    EXPECT_TRUE(empty.low.empty() && empty.sub.empty() && empty.mid.empty() && empty.high.empty());
}

TEST(BandSignals, LowAndHighPassAtOneCornerSumToFlatMagnitude) {
    // A Linkwitz-Riley pair is an all-pass in sum: every frequency keeps its level.
    for (double frequency : {60.0, 400.0, 1000.0, 5000.0}) {
        const std::vector<float> input = sine(frequency, 2.0);
        const std::vector<float> lowPart = BandSignals::lowPassed(input, 400, rate);
        const std::vector<float> highPart = BandSignals::highPassed(input, 400, rate);
        std::vector<float> sum(input.size());
        for (std::size_t n = 0; n < sum.size(); ++n) sum[n] = lowPart[n] + highPart[n];
        EXPECT_NEAR(gainDB(sum, input), 0.0, 0.05) << frequency << " Hz";
    }
}

TEST(BandSignals, FiltersStartFromRest) {
    // An impulse at sample 0 gives the filter's impulse response: output at 0 is b0², nothing before.
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> response = BandSignals::highPassed(impulse, 2500, rate);
    const double w0 = 2.0 * std::numbers::pi * 2500 / rate;
    // Leading coefficient of one second-order Butterworth high-pass section, normalised by its a0
    // = 1 + sin(w0) / √2. Two such sections in series multiply their first outputs, hence the
    // square: b0 ≈ 0.60 gives a first sample of about 0.36. Any non-zero starting state would
    // shift it.
    const double b0 = (1 + std::cos(w0)) / 2 / (1 + std::sin(w0) / std::numbers::sqrt2);
    EXPECT_NEAR(response[0], b0 * b0, 1e-6);
}
