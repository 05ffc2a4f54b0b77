#pragma once

#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <optional>
#include <string_view>

// The kind of a MIDI control: a key (note), a controller (control change) or the pitch
// wheel. Written in JSON as its text value, which equals the case name.
struct MIDIControlKind {
    enum Case { note, controlChange, pitchBend };
    static constexpr std::array<std::string_view, 3> rawValues = {"note", "controlChange", "pitchBend"};

    Case value = note;

    constexpr MIDIControlKind() = default;
    constexpr MIDIControlKind(Case c) : value(c) {}

    // The kind whose text is `rawValue`; nullopt for any other text.
    static std::optional<MIDIControlKind> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    bool operator==(const MIDIControlKind&) const = default;
    auto operator<=>(const MIDIControlKind&) const = default;
};

void to_json(Json& json, const MIDIControlKind& kind);
void from_json(const Json& json, MIDIControlKind& kind);
