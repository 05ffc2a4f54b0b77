#pragma once

#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <optional>
#include <string_view>

// The universe's box: flat, or deep (`volume`), where depth, tilt, orbit and spin apply.
// Written in JSON as its case name.
struct UniverseSpace {
    enum Case { flat, volume };
    static constexpr std::array<std::string_view, 2> rawValues = {"flat", "volume"};
    static const std::array<UniverseSpace, 2> allCases;

    Case value = flat;

    constexpr UniverseSpace() = default;
    constexpr UniverseSpace(Case c) : value(c) {}

    // The space whose name is `rawValue`; nullopt for any other text.
    static std::optional<UniverseSpace> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    bool operator==(const UniverseSpace&) const = default;
    auto operator<=>(const UniverseSpace&) const = default;
};

void to_json(Json& json, const UniverseSpace& space);
// Throws JsonCoding::Failure for anything but one of the two names.
void from_json(const Json& json, UniverseSpace& space);
