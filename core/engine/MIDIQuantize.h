#pragma once

#include "config/JsonCoding.h"
#include "engine/PlayheadClock.h"

#include <array>
#include <compare>
#include <optional>
#include <string_view>

// A beat grid to which forwarded presses are delayed. Written in JSON as its text value,
// which equals the case name. A beat is a quarter note of the player's tempo.
struct MIDIQuantize {
    enum Case { whole, half, quarter, eighth, eighthTriplet, sixteenth, sixteenthTriplet, thirtySecond };
    static constexpr std::array<std::string_view, 8> rawValues = {
        "whole", "half", "quarter", "eighth", "eighthTriplet", "sixteenth", "sixteenthTriplet", "thirtySecond"};
    static const std::array<MIDIQuantize, 8> allCases;

    Case value = whole;

    constexpr MIDIQuantize() = default;
    constexpr MIDIQuantize(Case c) : value(c) {}

    // The grid whose text is `rawValue`; nullopt for any other text.
    static std::optional<MIDIQuantize> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    // The grid length in beats: 4 for a whole note down to 0.125 for a thirty-second; the
    // triplets are the exact thirds of their straight neighbours (1/3, 1/6).
    double beats() const;

    // When a press at host time `time` is to be sent on this grid of the playhead `position`:
    // at once when it lies on a grid line or at most min(tolerance, 0.5) of a step past one,
    // else at the next grid line. Never earlier than `time`.
    double step(double time, const PlayheadClock::Position& position, double tolerance) const;

    bool operator==(const MIDIQuantize&) const = default;
    auto operator<=>(const MIDIQuantize&) const = default;
};

void to_json(Json& json, const MIDIQuantize& quantize);
void from_json(const Json& json, MIDIQuantize& quantize);
