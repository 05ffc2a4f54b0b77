#include "VisualsTestSupport.h"
#include "visuals-core/AudioDrive.h"
#include "visuals-core/LineMoment.h"
#include "visuals-core/LineSketch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using VisualsTest::idOf;
using VisualsTest::soundingAt;
using VisualsTest::stateHostTime;
using VisualsTest::trackOf;

namespace {

// 120 BPM: a bar lasts 2 s. Track 1 plays bars 0…48; track 2 comes in at 32 with its bass at
// 40 and a kick share of 0.5.
ShowTimeline momentShow() { return ShowTimeline(120, 64, {trackOf(idOf(1), 0, 48, 0), trackOf(idOf(2), 32, 64, 40, 0.5f)}); }

// The moment at bar `bar` of `show`.
LineMoment momentAtBar(const ShowTimeline& show, double bar, std::optional<int> sketch = std::nullopt,
                       std::optional<FeedLevels> levels = std::nullopt) {
    return LineMoment::at(show, soundingAt(bar * show.barDuration(), levels), stateHostTime, sketch);
}

}  // namespace

TEST(AudioDrive, LoudnessOverDecibelWindows) {
    const double minus21 = 0.707 * std::pow(10.0, -21.0 / 20);
    struct Case { double level; ClosedRange<double> window; double loudness; };
    const Case cases[] = {
        {minus21, {-36, -6}, 0.5},
        {minus21, {-42, -12}, 0.7},
        {minus21, {-48, -18}, 0.9},
        {0.707, {-36, -6}, 1},      // 0 dB is above the window
        {0.707 * std::pow(10.0, -40.0 / 20), {-36, -6}, 0},
        {0, {-36, -6}, 0},
        {-0.5, {-36, -6}, 0},
        {std::numeric_limits<double>::quiet_NaN(), {-36, -6}, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(AudioDrive::loudness(c.level, c.window), c.loudness, 1e-12) << c.level;
}

TEST(LineMoment, BandsFollowTheStateLevels) {
    const ShowTimeline show = momentShow();
    const auto minus21 = static_cast<float>(0.707 * std::pow(10.0, -21.0 / 20));
    const FeedLevels levels{minus21, minus21, minus21};

    const LineMoment sounding = momentAtBar(show, 1.0, std::nullopt, levels);
    EXPECT_TRUE(sounding.isSounding);
    EXPECT_NEAR(sounding.low, 0.5, 1e-6);
    EXPECT_NEAR(sounding.mid, 0.7, 1e-6);
    EXPECT_NEAR(sounding.high, 0.9, 1e-6);

    FeedState quiet = soundingAt(2, levels);
    quiet.isSounding = false;
    const LineMoment silent = LineMoment::at(show, quiet, stateHostTime, std::nullopt);
    EXPECT_FALSE(silent.isSounding);
    EXPECT_EQ(silent.low + silent.mid + silent.high, 0);

    // Without levels the bands are 0, but the pulse still comes from the show.
    const LineMoment noLevels = momentAtBar(show, 1.01);
    EXPECT_EQ(noLevels.low + noLevels.mid + noLevels.high, 0);
    EXPECT_NEAR(noLevels.pulse, 1, 1e-9);
}

TEST(LineMoment, BeatEnvelopeAndPulse) {
    const ShowTimeline show = momentShow();
    // currentTime 2 s at the state's own host time is bar 1.0: the beat starts, envelope 0.
    const LineMoment onBeat = LineMoment::at(show, soundingAt(2), stateHostTime, std::nullopt);
    EXPECT_EQ(onBeat.bpm, 120);
    EXPECT_EQ(onBeat.pulse, 0);
    // The host time moves the position on: 0.02 s later is bar 1.01, the envelope's peak.
    EXPECT_NEAR(LineMoment::at(show, soundingAt(2), stateHostTime + 0.02, std::nullopt).pulse, 1, 1e-9);
    // Half a beat on, the envelope has fallen to e^(−7 × 0.46).
    EXPECT_NEAR(momentAtBar(show, 1.125).pulse, std::exp(-7 * 0.46), 1e-9);
    // From bar 40 the incoming track leads with its kick share of 0.5.
    EXPECT_NEAR(momentAtBar(show, 40.01).pulse, 0.5, 1e-9);

    // pulsePerBeat is the envelope's mean over one beat.
    double sum = 0;
    const int samples = 400000;
    for (int i = 0; i < samples; ++i) {
        const double b = (i + 0.5) / samples;
        sum += b < 0.04 ? b / 0.04 : std::exp(-7 * (b - 0.04));
    }
    EXPECT_NEAR(sum / samples, LineMoment::pulsePerBeat, 1e-9);
    EXPECT_DOUBLE_EQ(LineMoment::pulsePerBeat, 0.02 + (1 - std::exp(-6.72)) / 7);
}

TEST(LineMoment, MorphRunsFromTheStartThroughTheBassSwapToTheEnd) {
    const ShowTrack outgoing = trackOf(idOf(1), 0, 48, 0);
    const ShowTrack incoming = trackOf(idOf(2), 32, 64, 40);
    const ShowTrack earlyBass = trackOf(idOf(3), 32, 64, 30);
    const ShowTrack swapAtEnd = trackOf(idOf(4), 32, 64, 48);
    struct Case { double bar; const ShowTrack* to; double morph; };
    const Case cases[] = {
        {30, &incoming, 0},        // before the incoming start
        {32, &incoming, 0},
        {36, &incoming, 0.15625},  // smoothstep(0.25)
        {40, &incoming, 0.5},      // the bass swap
        {48, &incoming, 1},        // the outgoing end
        {60, &incoming, 1},
        {32, &earlyBass, 0.5},     // a bass bar before the start swaps at the start
        {48, &swapAtEnd, 1},       // a swap at the end completes at once
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(LineMoment::morphAt(c.bar, outgoing, *c.to), c.morph) << c.bar;
}

TEST(LineMoment, TracksAndSketchesOfTheBar) {
    const ShowTimeline show = momentShow();
    const int sketch1 = LineSketch::index(idOf(1));
    const int sketch2 = LineSketch::index(idOf(2));

    const LineMoment alone = momentAtBar(show, 10);
    EXPECT_EQ(alone.sketches, (FromTo<int>{sketch1, sketch1}));
    EXPECT_EQ(alone.tracks, (FromTo<Uuid>{idOf(1), idOf(1)}));
    EXPECT_EQ(alone.morph, 0);

    const LineMoment transition = momentAtBar(show, 36);
    EXPECT_EQ(transition.sketches, (FromTo<int>{sketch1, sketch2}));
    EXPECT_EQ(transition.tracks, (FromTo<Uuid>{idOf(1), idOf(2)}));
    EXPECT_DOUBLE_EQ(transition.morph, 0.15625);

    // A fixed sketch replaces both, whatever plays; the tracks stay.
    const LineMoment fixed = momentAtBar(show, 36, 7);
    EXPECT_EQ(fixed.sketches, (FromTo<int>{7, 7}));
    EXPECT_EQ(fixed.tracks, (FromTo<Uuid>{idOf(1), idOf(2)}));

    // After the set: sounding, no tracks, no pulse.
    const LineMoment after = momentAtBar(show, 70.01, 7);
    EXPECT_TRUE(after.isSounding);
    EXPECT_EQ(after.bpm, 120);
    EXPECT_FALSE(after.tracks);
    EXPECT_EQ(after.pulse, 0);
    EXPECT_EQ(after.sketches, (FromTo<int>{7, 7}));
}

TEST(LineMoment, SilentWhenThereIsNothingToFollow) {
    const ShowTimeline show = momentShow();
    ShowTimeline noTempo;  // decoded shows are not checked
    noTempo.tracks = show.tracks;
    ShowTimeline nanTempo = noTempo;
    nanTempo.bpm = std::numeric_limits<double>::quiet_NaN();
    ShowTimeline infiniteTempo = noTempo;
    infiniteTempo.bpm = std::numeric_limits<double>::infinity();
    ShowTimeline negativeTempo = noTempo;
    negativeTempo.bpm = -120;
    FeedState notSounding = soundingAt(20);
    notSounding.isSounding = false;

    struct Case { const char* what; std::optional<ShowTimeline> show; std::optional<FeedState> state; };
    const Case cases[] = {
        {"no state", show, std::nullopt},
        {"no show", std::nullopt, soundingAt(20)},
        {"not sounding", show, notSounding},
        {"tempo 0", noTempo, soundingAt(20)},
        {"tempo NaN", nanTempo, soundingAt(20)},
        {"tempo infinite", infiniteTempo, soundingAt(20)},
        {"tempo below 0", negativeTempo, soundingAt(20)},
        {"position 1e300 s", show, soundingAt(1e300)},
        {"position beyond 2^62 bars", show, soundingAt(0x1p64)},
        {"position NaN", show, soundingAt(std::numeric_limits<double>::quiet_NaN())},
    };
    for (const Case& c : cases) {
        LineMoment silent;
        silent.sketches = {3, 3};
        EXPECT_EQ(LineMoment::at(c.show, c.state, stateHostTime, 3), silent) << c.what;
    }
    EXPECT_EQ(LineMoment::at(std::nullopt, std::nullopt, 0, std::nullopt).sketches, (FromTo<int>{0, 0}));
}

TEST(LineMoment, IntensityScalesTheSignalsUpToACap) {
    LineMoment moment;
    moment.pulse = 0.9;
    moment.low = 0.5;
    moment.mid = 0.2;
    moment.high = 0;
    moment.bpm = 120;
    moment.morph = 0.25;
    const LineMoment scaled = moment.scaled(2);
    EXPECT_EQ(scaled.pulse, 1.5);
    EXPECT_EQ(scaled.low, 1.0);
    EXPECT_EQ(scaled.mid, 0.4);
    EXPECT_EQ(scaled.high, 0);
    EXPECT_EQ(scaled.bpm, 120);
    EXPECT_EQ(scaled.morph, 0.25);
    EXPECT_EQ(moment.scaled(-1).low, -0.5);  // no lower cap
}

TEST(LineSketch, TrackSketchesComeFromFnv1a) {
    EXPECT_EQ(LineSketch::index(Uuid{}), 1);
    Uuid ones;
    ones.bytes.fill(0xFF);
    EXPECT_EQ(LineSketch::index(ones), 13);
    // std::hash<Uuid> starts from another value and would give other sketches.
    EXPECT_EQ(std::hash<Uuid>{}(Uuid{}) % 20, 7u);
    EXPECT_EQ(std::hash<Uuid>{}(ones) % 20, 3u);

    ASSERT_EQ(LineSketch::all.size(), 20u);
    EXPECT_EQ(LineSketch::all[0].title, "Luminous Knot");
    EXPECT_DOUBLE_EQ(LineSketch::all[0].rate, 3 * std::numbers::pi);
    EXPECT_EQ(LineSketch::all[3].alpha, 116.0f / 255.0f);
    EXPECT_EQ(LineSketch::all[19], (LineSketch{"Six Mirrors", 120000, 46.0f / 255.0f, 0.25 * std::numbers::pi, 150}));
    EXPECT_DOUBLE_EQ(LineSketch::all[7].rate, 2 * std::numbers::pi / 3);
}
