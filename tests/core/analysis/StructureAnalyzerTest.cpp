#include "analysis/StructureAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using StructureAnalyzer::BeatFeatures;

namespace {

// A sub envelope at 100 frames per second whose level is given per beat of 0.5 s (50 frames):
// `shape` is the level through one beat, scaled by `gains[beat]`.
OnsetEnvelope subEnvelope(const std::vector<float>& gains, float (*shape)(double)) {
    OnsetEnvelope envelope;
    envelope.frameRate = 100;
    for (float gain : gains)
        for (int j = 0; j < 50; ++j) envelope.level.push_back(gain * shape(j / 50.0));
    envelope.values.assign(envelope.level.size(), 0);
    return envelope;
}

float decaying(double x) { return float(std::exp(-x * 8)); }
float flat(double) { return 1; }

std::vector<double> beatTimes(std::size_t count) {
    std::vector<double> times;
    for (std::size_t i = 0; i < count; ++i) times.push_back(0.5 * double(i));
    return times;
}

}  // namespace

TEST(StructureAnalyzer, Correlation) {
    struct Case {
        std::vector<float> a, b;
        float expected;
    };
    const Case cases[] = {
        {{1, 2, 3}, {2, 4, 6}, 1},
        {{1, 2, 3}, {3, 2, 1}, -1},
        {{}, {1, 2}, 0},
        {{1, 1, 1}, {1, 2, 3}, 0},  // a flat array has no deviation
        {{1, 2, 3}, {5, 5, 5}, 0},
        // Only the first a.size() values of b take part, but b's mean is over all of it (10):
        // deviations −0.5, 0.5 and −9, −8 give 0.5 ÷ √(0.5 × 145).
        {{1, 2}, {1, 2, 27}, float(0.5 / std::sqrt(72.5))},
    };
    for (const Case& c : cases) EXPECT_NEAR(StructureAnalyzer::correlation(c.a, c.b), c.expected, 1e-6);
}

TEST(StructureAnalyzer, KicksFollowTheCommonBeatProfile) {
    // Kicks on every beat: every bar carries kicks on all four beats.
    const OnsetEnvelope everyBeat = subEnvelope(std::vector<float>(16, 1), decaying);
    const auto kicks = StructureAnalyzer::detectKicks(everyBeat, beatTimes(16), 0.5);
    EXPECT_EQ(kicks, std::vector<bool>(16, true));

    // Kicks on beats 1 and 3 of each bar, silence between: half of each bar's beats.
    std::vector<float> alternate;
    for (int i = 0; i < 16; ++i) alternate.push_back(i % 2 == 0 ? 1.0f : 0.0f);
    const OnsetEnvelope twoOfFour = subEnvelope(alternate, decaying);
    const auto times = beatTimes(16);
    const auto beats = StructureAnalyzer::measureBeats(BandSignals(std::vector<float>(8 * 22050, 0.1f), 22050),
                                                       twoOfFour, times, 0.5);
    const auto bars = StructureAnalyzer::groupIntoBars(beats, 0);
    ASSERT_EQ(bars.size(), 4u);
    for (const BeatFeatures& bar : bars) EXPECT_FLOAT_EQ(bar.kick, 0.5f);

    // A steady sub level has a flat profile (contrast below 0.3): no kicks at all.
    const OnsetEnvelope steady = subEnvelope(std::vector<float>(16, 1), flat);
    EXPECT_EQ(StructureAnalyzer::detectKicks(steady, beatTimes(16), 0.5), std::vector<bool>(16, false));

    // Silence: nothing is loud.
    const OnsetEnvelope silent = subEnvelope(std::vector<float>(16, 0), decaying);
    EXPECT_EQ(StructureAnalyzer::detectKicks(silent, beatTimes(16), 0.5), std::vector<bool>(16, false));

    // A beat that starts past the envelope's end has an all-zero profile.
    EXPECT_EQ(StructureAnalyzer::detectKicks(everyBeat, std::vector<double>{0, 100}, 0.5), (std::vector<bool>{true, false}));
}

TEST(StructureAnalyzer, BestOffsetFindsWhereChangesFall) {
    // Vectors that change value at every index ≡ offset (mod 4), with one dimension.
    const auto stepsAt = [](int count, int offset) {
        std::vector<std::vector<float>> vectors;
        float value = 0;
        for (int i = 0; i < count; ++i) {
            if (i % 8 == offset) value = value == 0 ? 10.0f : 0.0f;
            vectors.push_back({value});
        }
        return vectors;
    };
    EXPECT_EQ(StructureAnalyzer::bestOffset(stepsAt(64, 2), 4, 4), 2);
    EXPECT_EQ(StructureAnalyzer::bestOffset(stepsAt(64, 3), 4, 4), 3);
    EXPECT_EQ(StructureAnalyzer::bestOffset(stepsAt(64, 5), 8, 4), 5);
    // At most 2 × window vectors: always 0.
    EXPECT_EQ(StructureAnalyzer::bestOffset(stepsAt(8, 2), 4, 4), 0);
    // Nine vectors: only boundaries 4 and 5 have whole windows; the change at 6 peaks at 5.
    EXPECT_EQ(StructureAnalyzer::bestOffset(stepsAt(9, 6), 4, 4), 1);
    // Beats that all sound alike have no novelty peak.
    EXPECT_EQ(StructureAnalyzer::bestOffset(std::vector<std::vector<float>>(40, {1, 2, 3}), 4, 4), 0);
}

TEST(StructureAnalyzer, BarsAverageWholeGroupsOfFourBeats) {
    std::vector<BeatFeatures> beats;
    for (int i = 0; i < 11; ++i) beats.push_back({float(i), float(2 * i), 0, 0, float(i % 2)});
    const auto bars = StructureAnalyzer::groupIntoBars(beats, 1);  // beats 1–4 and 5–8; 9, 10 dropped
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0], (BeatFeatures{2.5f, 5, 0, 0, 0.5f}));
    EXPECT_EQ(bars[1], (BeatFeatures{6.5f, 13, 0, 0, 0.5f}));
    EXPECT_TRUE(StructureAnalyzer::groupIntoBars(std::vector<BeatFeatures>(3), 0).empty());
}

TEST(StructureAnalyzer, LevelsAreClampedToThirtyDecibelsBelowTheLoudBeats) {
    std::vector<BeatFeatures> beats(20, BeatFeatures{-6, -10, -20, -30, 1});
    beats[3] = {-100, -120, -40, -90, 0};
    const auto clamped = StructureAnalyzer::clampedToDynamicRange(beats);
    EXPECT_EQ(clamped[3], (BeatFeatures{-36, -40, -40, -60, 0}));
    EXPECT_EQ(clamped[0], beats[0]);
}

TEST(StructureAnalyzer, BeatLevelsReadTheirBands) {
    const double fs = 1000;
    BandSignals bands;
    bands.sampleRate = fs;
    bands.full.assign(3000, 0.5f);
    bands.mid.assign(3000, 0.1f);
    bands.high.assign(1250, 0.01f);  // ends a quarter into the second beat
    bands.low.assign(3000, 0);
    for (int i = 0; i < 500; ++i) bands.low[std::size_t(i)] = 1;  // loud only in the first half of beat 0
    bands.sub = bands.low;
    OnsetEnvelope sub;
    sub.frameRate = 10;
    sub.level.assign(30, 0);
    sub.values.assign(30, 0);
    const std::vector<double> times{0, 1, 2.5};
    const auto beats = StructureAnalyzer::measureBeats(bands, sub, times, 1.0);
    ASSERT_EQ(beats.size(), 3u);
    EXPECT_NEAR(beats[0].loud, 10 * std::log10(0.25), 1e-4);
    EXPECT_NEAR(beats[0].bass, -120, 1e-4);  // only the second half of the beat counts
    EXPECT_NEAR(beats[0].mid, -20, 1e-4);
    EXPECT_NEAR(beats[1].high, -40, 1e-4);  // cut at the band's end
    EXPECT_NEAR(beats[2].high, -120, 1e-4); // wholly past it: an empty range
    EXPECT_NEAR(beats[2].loud, 10 * std::log10(0.25), 1e-4);
}

TEST(StructureAnalyzer, TooShortATrackKeepsOnlyTheGrid) {
    BandSignals bands(std::vector<float>(22050, 0.2f), 22050);
    OnsetEnvelope sub = OnsetEnvelope::amplitudeRise(bands.sub, 22050, 64, 8);
    const auto result = StructureAnalyzer::analyze(bands, sub, TempoEstimate{120, 0.3, 0.8}, 8);
    EXPECT_EQ(result.grid, (BeatGrid{120, 0.3, 0, 0.8}));
    EXPECT_TRUE(result.sections.empty());
    EXPECT_TRUE(result.kickPresence.empty());
}

TEST(StructureAnalyzer, BeatsStopAPeriodBeforeTheEnd) {
    // 10 s at 60 BPM from phase 0: beats at 0 … 8 s (9 is not below 10 − 1), so two whole bars.
    BandSignals bands(std::vector<float>(10 * 1000, 0.2f), 1000);
    OnsetEnvelope sub = OnsetEnvelope::amplitudeRise(bands.sub, 1000, 10, 8);
    const auto result = StructureAnalyzer::analyze(bands, sub, TempoEstimate{60, 0, 0.5}, 8);
    EXPECT_EQ(result.kickPresence.size(), 2u);
    EXPECT_EQ(result.grid.firstDownbeat, 0);  // 9 beats: downbeat offset 0
}
