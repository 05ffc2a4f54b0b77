#pragma once

#include "visuals-core/ClosedRange.h"
#include "visuals-core/Route.h"
#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <optional>
#include <string_view>
#include <vector>

struct TerrainSettings;

// The knobs of the terrain that routes and MIDI controls drive, written in JSON as their case
// names. Every one is a stored setting (`height` moves `peakHeight`); the distance and the fit
// have no target.
struct TerrainTarget {
    enum Case { height, tilt, zoom, rotation, rows, lineWidth, color, hue, glow, brightness };
    static constexpr std::array<std::string_view, 10> rawValues = {"height", "tilt", "zoom", "rotation", "rows",
                                                                   "lineWidth", "color", "hue", "glow", "brightness"};
    static const std::array<TerrainTarget, 10> allCases;

    using Settings = TerrainSettings;
    // Never needed (every target has a setting), but part of every target type.
    static constexpr Case walkInstead = hue;

    Case value = height;

    constexpr TerrainTarget() = default;
    constexpr TerrainTarget(Case c) : value(c) {}

    // The target whose name is `rawValue`; nullopt for any other text.
    static std::optional<TerrainTarget> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    // The `TerrainSettings` field it moves.
    float TerrainSettings::*setting() const;
    // The knob's range (the settings' static range of the field, 0 … 1 for colour and glow).
    ClosedRange<float> range() const;
    // Rotation and hue: degrees that wrap round.
    bool isAngle() const;
    // The offset a push of amount 1 gives at signal 1.
    float fullPush() const;

    // lows → height 1.0, mids → brightness 0.4, both pushes; made on the first call, so their
    // ids stay the same for the run.
    static const std::vector<Route<TerrainTarget>>& defaultRoutes();

    bool operator==(const TerrainTarget&) const = default;
    auto operator<=>(const TerrainTarget&) const = default;
};

void to_json(Json& json, const TerrainTarget& target);
// Throws JsonCoding::Failure for anything but a target's name.
void from_json(const Json& json, TerrainTarget& target);
