#pragma once

#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

// The three groups the knobs of every visual fall into: where the picture sits (`space`), how
// it shines (`look`) and what it is made of (`form`). A knob is addressed by its group and a
// slot number within it, the same for every visual, so that one MIDI mapping reaches the
// matching knob of whichever visual is shown. Written in JSON as its text value, which equals
// the case name.
struct VisualsGroup {
    enum Case { space, look, form };
    static constexpr std::array<std::string_view, 3> rawValues = {"space", "look", "form"};
    static const std::array<VisualsGroup, 3> allCases;

    Case value = space;

    constexpr VisualsGroup() = default;
    constexpr VisualsGroup(Case c) : value(c) {}

    // The group whose text is `rawValue`; nullopt for any other text (names are
    // case-sensitive).
    static std::optional<VisualsGroup> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    // The highest slot number any of the three knob tables gives this group (space 8, look 7,
    // form 10): MIDI settings offer the slots 1 through this number.
    std::int64_t slotCount() const;

    bool operator==(const VisualsGroup&) const = default;
    auto operator<=>(const VisualsGroup&) const = default;
};

void to_json(Json& json, const VisualsGroup& group);
// Throws JsonCoding::Failure for anything but one of the three names.
void from_json(const Json& json, VisualsGroup& group);
