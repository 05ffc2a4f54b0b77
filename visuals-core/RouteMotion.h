#pragma once

#include "visuals-core/ClosedRange.h"
#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <optional>
#include <string_view>

// How a route moves its knob. A push adds an offset to the drawn value for one frame only;
// the two walks move the stored setting itself, a step per beat while their signal is strong:
// back and forth bounces between the knob's range ends, start over wraps round to the lower
// end. Written in JSON as its case name.
struct RouteMotion {
    enum Case { push, backAndForth, startOver };
    static constexpr std::array<std::string_view, 3> rawValues = {"push", "backAndForth", "startOver"};
    static const std::array<RouteMotion, 3> allCases;

    Case value = push;

    constexpr RouteMotion() = default;
    constexpr RouteMotion(Case c) : value(c) {}

    // The motion whose name is `rawValue`; nullopt for any other text.
    static std::optional<RouteMotion> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    // True for the two walks, which move the stored setting.
    bool walks() const { return value != push; }
    // The amount of a new route: 1 for a push, 0.002 for a walk.
    float defaultAmount() const { return walks() ? 0.002f : 1.0f; }
    // The amounts the route editor offers: 0 … 3 for a push, 0.0005 … 0.02 for a walk.
    ClosedRange<float> amountRange() const { return walks() ? ClosedRange<float>{0.0005f, 0.02f} : ClosedRange<float>{0, 3}; }

    bool operator==(const RouteMotion&) const = default;
    auto operator<=>(const RouteMotion&) const = default;
};

void to_json(Json& json, const RouteMotion& motion);
// Throws JsonCoding::Failure for anything but one of the three names.
void from_json(const Json& json, RouteMotion& motion);
