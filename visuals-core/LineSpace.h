#pragma once

#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <cstdint>
#include <optional>

// The space the lines' points are lifted into. Written in JSON as its number (`flat` 0 …
// `tesseract` 7), which the line renderer receives too.
struct LineSpace {
    enum Case { flat, stack, echo, sphere, cube, torus, relief, tesseract };
    static const std::array<LineSpace, 8> allCases;

    Case value = flat;

    constexpr LineSpace() = default;
    constexpr LineSpace(Case c) : value(c) {}

    // The space numbered `rawValue`; nullopt for any other number.
    static std::optional<LineSpace> fromRawValue(std::int64_t rawValue);
    std::int64_t rawValue() const { return value; }

    // Layers drawn: `LineSettings::echoLayers` (6) for `echo`, 1 for every other space.
    int layers() const;

    bool operator==(const LineSpace&) const = default;
    auto operator<=>(const LineSpace&) const = default;
};

void to_json(Json& json, const LineSpace& space);
// Throws JsonCoding::Failure for anything but a whole number naming a space.
void from_json(const Json& json, LineSpace& space);
