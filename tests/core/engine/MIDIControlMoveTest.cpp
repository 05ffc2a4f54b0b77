#include "engine/MIDIControlMove.h"

#include <gtest/gtest.h>

TEST(MIDIControlMove, WholeSteps) {
    struct Case { MIDIControlMove move; std::int64_t travel; std::int64_t steps; };
    const Case cases[] = {
        {MIDIControlMove::by(-3), 32, -3},
        {MIDIControlMove::to(1.0, 0.0), 32, 32},
        {MIDIControlMove::to(0.5, std::nullopt), 32, 0},
        {MIDIControlMove::to(0.0, 1.0), 8, -8},
        // Each position rounds on its own, halves away from zero: 8 × 0.0625 = 0.5 → 1.
        {MIDIControlMove::to(0.0625, 0.0), 8, 1},
        // A small move steps only when it crosses a boundary: 1.52 → 2 and 1.44 → 1 ...
        {MIDIControlMove::to(0.19, 0.18), 8, 1},
        // ... while 1.36 and 1.04 both round to 1.
        {MIDIControlMove::to(0.17, 0.13), 8, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.move.steps(c.travel), c.steps);
}

TEST(MIDIControlMove, ValueOfAContinuousTarget) {
    struct Case { MIDIControlMove move; double current, lower, upper, travel; std::optional<double> snap; double expected; };
    const Case cases[] = {
        {MIDIControlMove::by(1), 0.5, 0, 1, 64, std::nullopt, 0.515625},
        {MIDIControlMove::by(-100), 0.5, 0, 1, 64, std::nullopt, 0},
        {MIDIControlMove::by(1000), 0.5, 0, 1, 64, std::nullopt, 1},
        {MIDIControlMove::by(1), 50, 0, 100, 64, 1.0, 52},        // step 1.5625, then snapped
        {MIDIControlMove::by(1), 50, 0, 100, 200, 1.0, 51},       // step 0.5 is below the snap: 1
        {MIDIControlMove::by(-2), 50, 0, 100, 200, 1.0, 48},
        {MIDIControlMove::to(0.25, std::nullopt), 0.9, -1, 1, 64, std::nullopt, -0.5},
        {MIDIControlMove::to(0.26, 0.0), 0, 0, 100, 64, 5.0, 25},  // 26 snapped to the grid of 5
        {MIDIControlMove::to(0.5, 0.0), 0, 0, 100, 64, 0.0, 50},   // a zero snap has no grid
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.move.value(c.current, c.lower, c.upper, c.travel, c.snap), c.expected) << c.current;
}
