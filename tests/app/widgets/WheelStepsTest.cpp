/*
 * Checks how `WheelSteps` turns a stream of wheel and trackpad input into whole steps, and whether
 * a step continues the one before. Input with precise deltas adds up as travel in points, and
 * wheel input adds up as angle until a notch is complete. The object keeps the remainder and the
 * timing between calls, so the order of the calls and their timestamps matter in each test.
 * `WheelInput::from` supplies the same input from Qt's events.
 */
#include "app/widgets/WheelSteps.h"

#include <QWheelEvent>

#include <gtest/gtest.h>

#include <optional>

namespace {

using WheelPhase = WheelInput::Phase;
using WheelStepsTaken = WheelSteps::Steps;

// Precise input with a gesture phase. The timestamp stays 0, so in these cases only the phase can
// mark a new gesture.
WheelInput touch(double dy, WheelPhase phase = WheelPhase::changed, bool inverted = false) {
    return WheelInput{true, QPointF(0, dy), inverted, phase, 0};
}

// Plain wheel input without a phase, where the timestamp alone tells whether a step continues. 120
// is the angle Qt reports for one ordinary notch.
WheelInput notch(double timestamp, int angle = 120) {
    return WheelInput{false, QPointF(0, angle), false, WheelPhase::none, timestamp};
}

}  // namespace

TEST(WheelSteps, TrackpadTravelMakesAStepEvery14Points) {
    WheelSteps wheel;
    EXPECT_EQ(wheel.steps(touch(13, WheelPhase::began)), std::nullopt);
    // 13 + 2 = 15 points: one step, with 1 point carried over. The next 13 make exactly 14, so a
    // second step leaves nothing.
    EXPECT_EQ(wheel.steps(touch(2)), (WheelStepsTaken{1, false}));
    EXPECT_DOUBLE_EQ(wheel.travel, 1);
    EXPECT_EQ(wheel.steps(touch(13)), (WheelStepsTaken{1, true}));
    EXPECT_DOUBLE_EQ(wheel.travel, 0);

    WheelSteps single;
    // One large delta can give several steps at once: 28 / 14 = 2.
    EXPECT_EQ(single.steps(touch(28, WheelPhase::began)), (WheelStepsTaken{2, false}));
}

TEST(WheelSteps, ReversingMomentumAndNewGestures) {
    WheelSteps wheel;
    EXPECT_EQ(wheel.steps(touch(-10, WheelPhase::began)), std::nullopt);
    EXPECT_EQ(wheel.steps(touch(-4)), (WheelStepsTaken{-1, false}));
    // The fingers lift: the inertia never steps and changes nothing.
    EXPECT_EQ(wheel.steps(touch(-40, WheelPhase::momentum)), std::nullopt);
    EXPECT_DOUBLE_EQ(wheel.travel, 0);
    // A new touch starts from no travel and its first step is not continuing.
    wheel.travel = 9;
    EXPECT_EQ(wheel.steps(touch(14, WheelPhase::began)), (WheelStepsTaken{1, false}));
    // Natural scrolling reverses the platform's deltas; the steps follow the fingers.
    EXPECT_EQ(wheel.steps(touch(-14, WheelPhase::changed, true)), (WheelStepsTaken{1, true}));
}

TEST(WheelSteps, WheelNotchesContinueWithin04Seconds) {
    WheelSteps wheel;
    EXPECT_EQ(wheel.steps(notch(10.0)), (WheelStepsTaken{1, false}));
    EXPECT_EQ(wheel.steps(notch(10.3)), (WheelStepsTaken{1, true}));
    // 0.5 s after the last step this one starts afresh. The next comes 0.2 s later and continues,
    // although it turns the other way.
    EXPECT_EQ(wheel.steps(notch(10.8, -120)), (WheelStepsTaken{-1, false}));
    // A big notch is still one step; a zero delta none.
    EXPECT_EQ(wheel.steps(notch(11.0, 360)), (WheelStepsTaken{1, true}));
    EXPECT_EQ(wheel.steps(notch(11.1, 0)), std::nullopt);
}

TEST(WheelSteps, HighResolutionWheelStepsWhenANotchCompletes) {
    WheelSteps wheel;
    // Seven parts of 15 make 105, still short of 120; the eighth completes the notch.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(wheel.steps(notch(1.0 + i * 0.01, 15)), std::nullopt) << i;
    EXPECT_EQ(wheel.steps(notch(1.08, 15)), (WheelStepsTaken{1, false}));
    // Turning back starts a new notch.
    EXPECT_EQ(wheel.steps(notch(1.1, 60)), std::nullopt);
    // The +60 is dropped when the direction turns. Were it kept, the two -60 inputs would reach
    // only -60 and the step below would not come. That step continues because the last one, at
    // 1.08, is 0.22 s back.
    EXPECT_EQ(wheel.steps(notch(1.2, -60)), std::nullopt);
    EXPECT_EQ(wheel.steps(notch(1.3, -60)), (WheelStepsTaken{-1, true}));
}

TEST(WheelSteps, PhaselessTrackpadTravelRestartsAfterAPause) {
    auto phaseless = [](double dy, double timestamp) { return WheelInput{true, QPointF(0, dy), false, WheelPhase::none, timestamp}; };
    WheelSteps wheel;
    EXPECT_EQ(wheel.steps(phaseless(10, 5.0)), std::nullopt);
    EXPECT_EQ(wheel.steps(phaseless(10, 5.1)), (WheelStepsTaken{1, false}));
    // 10 + 10 left 6 points after the first step, and 6 + 8 = 14 makes the next. The pause of 0.25
    // s is short enough to keep the remainder.
    EXPECT_EQ(wheel.steps(phaseless(8, 5.35)), (WheelStepsTaken{1, true}));
    // More than 0.3 s later a new gesture begins: the leftover travel is dropped and its first
    // step does not continue.
    EXPECT_EQ(wheel.steps(phaseless(10, 5.4)), std::nullopt);
    EXPECT_EQ(wheel.steps(phaseless(10, 5.75)), std::nullopt);
    EXPECT_DOUBLE_EQ(wheel.travel, 10);
    EXPECT_EQ(wheel.steps(phaseless(4, 5.8)), (WheelStepsTaken{1, false}));
}

TEST(WheelSteps, AdapterReadsQtWheelEvents) {
    const QPointF at(5, 5);
    // When an event has a pixel delta, that is used and the angle, here 56, is ignored. The event
    // below has none, so its angle counts.
    const QWheelEvent precise(at, at, QPoint(0, 7), QPoint(0, 56), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, true);
    const WheelInput input = WheelInput::from(precise);
    EXPECT_TRUE(input.hasPreciseDeltas);
    EXPECT_EQ(input.delta, QPointF(0, 7));
    EXPECT_TRUE(input.inverted);
    EXPECT_EQ(input.phase, WheelPhase::changed);

    const QWheelEvent wheel(at, at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    const WheelInput line = WheelInput::from(wheel);
    EXPECT_FALSE(line.hasPreciseDeltas);
    EXPECT_EQ(line.delta, QPointF(0, -120));
    EXPECT_EQ(line.phase, WheelPhase::none);
    WheelSteps steps;
    EXPECT_EQ(steps.steps(line), (WheelStepsTaken{-1, false}));

    const QWheelEvent momentum(at, at, QPoint(0, 30), QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::ScrollMomentum, false);
    EXPECT_EQ(steps.steps(WheelInput::from(momentum)), std::nullopt);
}

// From a value between multiples, the first step only reaches the next multiple in its direction:
// 7 with -2 steps of 4 goes to 4, then 0. Zero steps round to a multiple, and the tie at 5 goes up
// to 6.
TEST(WheelSteps, ValueLandsOnMultiples) {
    const struct {
        long long value, steps, multiple, expected;
    } cases[] = {
        {5, -1, 2, 4}, {4, -1, 2, 2}, {6, 1, 2, 8}, {5, 1, 2, 6}, {5, 0, 2, 6}, {4, 0, 2, 4},
        {0, -1, 2, -2}, {7, 3, 1, 10}, {7, -2, 4, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WheelSteps::value(c.value, c.steps, c.multiple), c.expected) << c.value << " " << c.steps << " " << c.multiple;
    }
}
