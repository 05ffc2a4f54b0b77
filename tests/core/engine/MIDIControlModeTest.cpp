/*
 * Tables fix how raw MIDI values become control moves, and how modes and note grids are named. A
 * mode can be guessed from the latest values a control sent; it then turns each new value into a
 * relative step or an absolute position. A move depends on the kind of control as well, because
 * pitch bend has 14 bits where a controller has 7. Modes and grids convert to and from text, and
 * modes also go through JSON.
 */
#include "engine/MIDIControlMode.h"
#include "engine/MIDIQuantize.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MIDIControlMode, GuessFromRecentValues) {
    struct Case { std::vector<std::int64_t> values; std::optional<MIDIControlMode> mode; };
    // Alternating 0 and 127 means a button, and two values are enough. The relative modes need
    // equal neighbours: close to 0 or 127 they mean relativeSigned, around 64 relativeOffset.
    // Repeats elsewhere, as in 10, 70, 70, or of 0 alone decide nothing, and neither does a steady
    // climb like 60 to 63.
    const Case cases[] = {
        {{0, 127, 0, 127}, MIDIControlMode::button},
        {{127, 0}, MIDIControlMode::button},
        {{127, 127, 127}, MIDIControlMode::relativeSigned},
        {{1, 1, 2}, MIDIControlMode::relativeSigned},
        {{127, 126, 126, 3}, MIDIControlMode::relativeSigned},
        {{65, 65, 64}, MIDIControlMode::relativeOffset},
        {{60, 61, 62, 63}, std::nullopt},
        {{10, 70, 70}, std::nullopt},
        {{0, 0, 0}, std::nullopt},
        {{127}, std::nullopt},
        {{}, std::nullopt},
        {{1, 2, 1, 2}, std::nullopt},  // no equal neighbours
    };
    for (const Case& c : cases) EXPECT_EQ(MIDIControlMode::guess(c.values), c.mode) << ::testing::PrintToString(c.values);
}

TEST(MIDIControlMode, MovesOfTheContinuousModes) {
    const MIDIControl knob{.source = 1, .channel = 0, .kind = MIDIControlKind::controlChange, .number = 20};
    const MIDIControl wheel{.source = 1, .channel = 0, .kind = MIDIControlKind::pitchBend, .number = 0};
    struct Case { MIDIControlMode mode; MIDIControl control; std::int64_t value; std::optional<std::int64_t> previous; MIDIControlMove move; };
    // relativeSigned takes the value as a 7-bit two's complement number and negates it: 127 is -1
    // and moves by 1, while 1 moves by -1. The value 64 is -64 and so moves by 64. The reversed
    // mode leaves out the negation, and relativeOffset subtracts 64. For pitch bend the top seven
    // bits count: 16383 >> 7 = 127, again a move by 1. Absolute divides by the control's own
    // maximum, 127 or 16383, and scales the previous value the same way. A button makes no
    // continuous move.
    const Case cases[] = {
        {MIDIControlMode::relativeSigned, knob, 1, std::nullopt, MIDIControlMove::by(-1)},
        {MIDIControlMode::relativeSigned, knob, 127, 3, MIDIControlMove::by(1)},
        {MIDIControlMode::relativeSigned, knob, 0, std::nullopt, MIDIControlMove::by(0)},
        {MIDIControlMode::relativeSigned, knob, 64, std::nullopt, MIDIControlMove::by(64)},
        {MIDIControlMode::relativeSignedReversed, knob, 1, std::nullopt, MIDIControlMove::by(1)},
        {MIDIControlMode::relativeSignedReversed, knob, 127, std::nullopt, MIDIControlMove::by(-1)},
        {MIDIControlMode::relativeOffset, knob, 65, std::nullopt, MIDIControlMove::by(1)},
        {MIDIControlMode::relativeOffset, knob, 63, std::nullopt, MIDIControlMove::by(-1)},
        {MIDIControlMode::relativeOffset, wheel, 8192, std::nullopt, MIDIControlMove::by(0)},  // top 7 bits: 64
        {MIDIControlMode::relativeSigned, wheel, 16383, std::nullopt, MIDIControlMove::by(1)},
        {MIDIControlMode::absolute, knob, 127, std::nullopt, MIDIControlMove::to(1.0, std::nullopt)},
        {MIDIControlMode::absolute, knob, 0, 127, MIDIControlMove::to(0.0, 1.0)},
        {MIDIControlMode::absolute, wheel, 16383, 0, MIDIControlMove::to(1.0, 0.0)},
        {MIDIControlMode::button, knob, 127, 0, MIDIControlMove::by(0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mode.move({c.control, c.value}, c.previous), c.move) << c.mode.rawValue() << " " << c.value;
}

TEST(MIDIControlMode, TextValues) {
    std::vector<std::string_view> names;
    for (MIDIControlMode mode : MIDIControlMode::allCases) {
        names.push_back(mode.rawValue());
        // Text and mode must convert both ways without loss, and JSON must hold the very same
        // text.
        EXPECT_EQ(MIDIControlMode::fromRawValue(mode.rawValue()), mode);
        EXPECT_EQ(Json(mode).get<std::string>(), mode.rawValue());
    }
    // Fixes spelling and order together, so renaming or reordering a mode fails here.
    EXPECT_EQ(names, (std::vector<std::string_view>{"button", "absolute", "relativeSigned", "relativeSignedReversed", "relativeOffset"}));
    EXPECT_EQ(MIDIControlMode::fromRawValue("Button"), std::nullopt);
    EXPECT_EQ(Json("relativeOffset").get<MIDIControlMode>(), MIDIControlMode::relativeOffset);
    // Unknown text throws when read from JSON, whereas fromRawValue answers nullopt.
    EXPECT_THROW(Json("sideways").get<MIDIControlMode>(), JsonCoding::Failure);
}

TEST(MIDIQuantize, BeatsAndTextValues) {
    struct Case { MIDIQuantize quantize; const char* text; double beats; };
    // Lengths are in beats of a quarter note. A triplet fits three notes into the time of two: two
    // eighths last one beat, so an eighth triplet is 1/3.
    const Case cases[] = {
        {MIDIQuantize::whole, "whole", 4},
        {MIDIQuantize::half, "half", 2},
        {MIDIQuantize::quarter, "quarter", 1},
        {MIDIQuantize::eighth, "eighth", 0.5},
        {MIDIQuantize::eighthTriplet, "eighthTriplet", 1.0 / 3.0},
        {MIDIQuantize::sixteenth, "sixteenth", 0.25},
        {MIDIQuantize::sixteenthTriplet, "sixteenthTriplet", 1.0 / 6.0},
        {MIDIQuantize::thirtySecond, "thirtySecond", 0.125},
    };
    // An assertion, because the loop indexes allCases by the table's positions and must not run
    // past its end. It also makes a newly added grid fail until it has a row here.
    ASSERT_EQ(std::size(cases), MIDIQuantize::allCases.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(MIDIQuantize::allCases[i], c.quantize);
        EXPECT_EQ(c.quantize.rawValue(), c.text);
        // Compared exactly, so the triplets must be the same double as 1.0 / 3.0 and 1.0 / 6.0,
        // not a rounded decimal.
        EXPECT_EQ(c.quantize.beats(), c.beats);
        EXPECT_EQ(MIDIQuantize::fromRawValue(c.text), c.quantize);
    }
    EXPECT_EQ(MIDIQuantize::fromRawValue("triplet"), std::nullopt);
}
