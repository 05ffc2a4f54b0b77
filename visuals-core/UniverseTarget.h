#pragma once

#include "visuals-core/ClosedRange.h"
#include "visuals-core/Route.h"
#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <optional>
#include <string_view>
#include <vector>

struct UniverseSettings;

// The knobs of the universe that routes and MIDI controls drive, written in JSON as their case
// names. `time` is no stored setting: its push speeds up the simulation, so only push routes
// can take it. The particle count, speed, flow scale, spread, space and rules have no target.
struct UniverseTarget {
    enum Case { time, species, force, radius, repulsion, friction, temperature, zoom, size, flow, color, hue, glow, trail, brightness, depth, tilt, orbit, spin };
    static constexpr std::array<std::string_view, 19> rawValues = {
        "time", "species", "force", "radius", "repulsion", "friction", "temperature", "zoom", "size", "flow",
        "color", "hue", "glow", "trail", "brightness", "depth", "tilt", "orbit", "spin"};
    static const std::array<UniverseTarget, 19> allCases;

    using Settings = UniverseSettings;
    // A walking route asked to take `time` takes `hue`.
    static constexpr Case walkInstead = hue;

    Case value = time;

    constexpr UniverseTarget() = default;
    constexpr UniverseTarget(Case c) : value(c) {}

    // The target whose name is `rawValue`; nullopt for any other text.
    static std::optional<UniverseTarget> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    // The `UniverseSettings` field of the same name; null for `time`.
    float UniverseSettings::*setting() const;
    // The knob's range (the settings' static range of the field, 0 … 1 for flow, colour and
    // glow, 0 … 0.9 for the trail, 0.25 … 2 for time).
    ClosedRange<float> range() const;
    // Hue and orbit: degrees that wrap round.
    bool isAngle() const;
    // The offset a push of amount 1 gives at signal 1.
    float fullPush() const;

    // kick → zoom 0.6, lows → repulsion 3, mids → radius 1, highs → force 1, kick →
    // brightness 1, kick → glow 3, all pushes; made on the first call, so their ids stay the
    // same for the run.
    static const std::vector<Route<UniverseTarget>>& defaultRoutes();

    bool operator==(const UniverseTarget&) const = default;
    auto operator<=>(const UniverseTarget&) const = default;
};

void to_json(Json& json, const UniverseTarget& target);
// Throws JsonCoding::Failure for anything but a target's name.
void from_json(const Json& json, UniverseTarget& target);
