#pragma once

#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <optional>
#include <string_view>

// The signal of the music a route listens to: the kick pulse or the loudness of the low, mid
// or high band. Written in JSON as its case name.
struct RouteSource {
    enum Case { kick, lows, mids, highs };
    static constexpr std::array<std::string_view, 4> rawValues = {"kick", "lows", "mids", "highs"};
    static const std::array<RouteSource, 4> allCases;

    Case value = kick;

    constexpr RouteSource() = default;
    constexpr RouteSource(Case c) : value(c) {}

    // The source whose name is `rawValue`; nullopt for any other text.
    static std::optional<RouteSource> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    bool operator==(const RouteSource&) const = default;
    auto operator<=>(const RouteSource&) const = default;
};

void to_json(Json& json, const RouteSource& source);
// Throws JsonCoding::Failure for anything but one of the four names.
void from_json(const Json& json, RouteSource& source);
