#pragma once

#include "visuals-core/ClosedRange.h"
#include "visuals-core/Route.h"
#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <optional>
#include <string_view>
#include <vector>

struct LineSettings;

// The knobs of the lines that routes and MIDI controls drive, written in JSON as their case
// names. `time` is no stored setting: its push speeds up the scene clock, so only push routes
// can take it.
struct LineTarget {
    enum Case { time, scale, amplitude, frequency, phase, rotation, pointSize, density, color, hue, glow, trail, brightness, depth, tilt, orbit, spin, echo };
    static constexpr std::array<std::string_view, 18> rawValues = {
        "time", "scale", "amplitude", "frequency", "phase", "rotation", "pointSize", "density", "color",
        "hue", "glow", "trail", "brightness", "depth", "tilt", "orbit", "spin", "echo"};
    static const std::array<LineTarget, 18> allCases;

    using Settings = LineSettings;
    // A walking route asked to take `time` takes `frequency`.
    static constexpr Case walkInstead = frequency;

    Case value = time;

    constexpr LineTarget() = default;
    constexpr LineTarget(Case c) : value(c) {}

    // The target whose name is `rawValue`; nullopt for any other text (names are
    // case-sensitive).
    static std::optional<LineTarget> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    // The `LineSettings` field of the same name; null for `time`.
    float LineSettings::*setting() const;
    // The knob's range (the settings' static range of the field, 0 … 1 for colour and glow,
    // 0.25 … 2 for time).
    ClosedRange<float> range() const;
    // Phase, rotation, hue and orbit: degrees that wrap round.
    bool isAngle() const;
    // The offset a push of amount 1 gives at signal 1.
    float fullPush() const;

    // kick → time 1.0, kick → scale 0.6, mids → brightness 1.0, all pushes; made on the first
    // call, so their ids stay the same for the run.
    static const std::vector<Route<LineTarget>>& defaultRoutes();

    bool operator==(const LineTarget&) const = default;
    auto operator<=>(const LineTarget&) const = default;
};

void to_json(Json& json, const LineTarget& target);
// Throws JsonCoding::Failure for anything but a target's name.
void from_json(const Json& json, LineTarget& target);
