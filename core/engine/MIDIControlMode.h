#pragma once

#include "config/JsonCoding.h"
#include "engine/MIDIControlEvent.h"
#include "engine/MIDIControlMove.h"

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// How a control's values are read. Written in JSON as its text value, which equals the case
// name. For a 7-bit value v:
// - button: a press and a release, never a move;
// - absolute: a position on the control's travel;
// - relativeSigned: v below 64 is v steps down, 64 or more is 128 - v steps up;
// - relativeSignedReversed: the same with the directions swapped;
// - relativeOffset: v - 64 steps.
struct MIDIControlMode {
    enum Case { button, absolute, relativeSigned, relativeSignedReversed, relativeOffset };
    static constexpr std::array<std::string_view, 5> rawValues = {
        "button", "absolute", "relativeSigned", "relativeSignedReversed", "relativeOffset"};
    static const std::array<MIDIControlMode, 5> allCases;

    Case value = button;

    constexpr MIDIControlMode() = default;
    constexpr MIDIControlMode(Case c) : value(c) {}

    // The mode whose text is `rawValue`; nullopt for any other text.
    static std::optional<MIDIControlMode> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    // The mode that the recent values of one control (in the order they came) suggest:
    // button for 0s and 127s only (both present); otherwise, only when two neighbouring
    // values are equal, relativeSigned when all lie in 1...15 or 113...127, relativeOffset
    // when all lie in 49...79. nullopt for anything else. absolute and
    // relativeSignedReversed are never guessed.
    static std::optional<MIDIControlMode> guess(std::span<const std::int64_t> values);

    // The event read as a move in this mode. Relative modes read the 7-bit value (the top 7
    // bits of a pitch bend, so its centre reads 64) and ignore `previous`; absolute uses the
    // full value and the previous value of the same control. A button does not move: by(0).
    MIDIControlMove move(const MIDIControlEvent& event, std::optional<std::int64_t> previous) const;

    bool operator==(const MIDIControlMode&) const = default;
    auto operator<=>(const MIDIControlMode&) const = default;
};

void to_json(Json& json, const MIDIControlMode& mode);
void from_json(const Json& json, MIDIControlMode& mode);
