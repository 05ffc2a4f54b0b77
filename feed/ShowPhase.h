#pragma once

#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <optional>
#include <string_view>

// The song phase of a stretch of a track, as the visuals see it. Written in JSON as its
// text value, which equals the case name.
struct ShowPhase {
    enum Case { intro, groove, buildup, drop, breakdown, outro };
    static constexpr std::array<std::string_view, 6> rawValues = {"intro", "groove", "buildup", "drop", "breakdown", "outro"};
    static const std::array<ShowPhase, 6> allCases;

    Case value = intro;

    constexpr ShowPhase() = default;
    constexpr ShowPhase(Case c) : value(c) {}

    // The phase whose text is `rawValue`; nullopt for any other text.
    static std::optional<ShowPhase> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    bool operator==(const ShowPhase&) const = default;
    auto operator<=>(const ShowPhase&) const = default;
};

void to_json(Json& json, const ShowPhase& phase);
void from_json(const Json& json, ShowPhase& phase);
