/*
 * Ties each terrain target to the settings field it moves, that field's range, whether it wraps
 * and its full push. The case number is the index into the table, so the accessors are plain
 * lookups, and a new case needs its entry at the same position here, in the name list and in
 * allCases. JSON goes through the shared case-name helpers, so names are stored and not numbers.
 */
#include "visuals-core/TerrainTarget.h"

#include "visuals-core/TerrainSettings.h"
#include "config/TextCase.h"

namespace {

// One row per case, in case order.
const std::array<TargetKnob<TerrainSettings>, 10> terrainKnobs = {{
    {&TerrainSettings::peakHeight, TerrainSettings::peakHeightRange, false, 0.25f},
    {&TerrainSettings::tilt, TerrainSettings::tiltRange, false, 0.1f},
    {&TerrainSettings::zoom, TerrainSettings::zoomRange, false, 0.05f},
    {&TerrainSettings::rotation, TerrainSettings::rotationRange, true, 15},
    {&TerrainSettings::rows, TerrainSettings::rowsRange, false, 0.25f},
    {&TerrainSettings::lineWidth, TerrainSettings::lineWidthRange, false, 0.8f},
    {&TerrainSettings::color, {0, 1}, false, 0.5f},
    {&TerrainSettings::hue, TerrainSettings::hueRange, true, 30},
    {&TerrainSettings::glow, {0, 1}, false, 1},
    {&TerrainSettings::brightness, TerrainSettings::brightnessRange, false, 1},
}};

}  // namespace

const std::array<TerrainTarget, 10> TerrainTarget::allCases = {height, tilt, zoom, rotation, rows, lineWidth, color, hue, glow, brightness};

std::optional<TerrainTarget> TerrainTarget::fromRawValue(std::string_view rawValue) { return TextCase::named<TerrainTarget>(rawValue); }

float TerrainSettings::*TerrainTarget::setting() const { return terrainKnobs[value].setting; }

ClosedRange<float> TerrainTarget::range() const { return terrainKnobs[value].range; }

// Tilt is in degrees too but is marked false: its range of 8 to 85 does not wrap.
bool TerrainTarget::isAngle() const { return terrainKnobs[value].isAngle; }

float TerrainTarget::fullPush() const { return terrainKnobs[value].fullPush; }

const std::vector<Route<TerrainTarget>>& TerrainTarget::defaultRoutes() {
    // Height's full push is 0.25, so the first route, with amount 1, gives an offset of 0.25 at
    // signal 1.
    static const std::vector<Route<TerrainTarget>> routes = {
        Route<TerrainTarget>(RouteSource::lows, height, RouteMotion::push, 1.0f),
        Route<TerrainTarget>(RouteSource::mids, brightness, RouteMotion::push, 0.4f),
    };
    return routes;
}

void to_json(Json& json, const TerrainTarget& target) { TextCase::write(json, target); }

void from_json(const Json& json, TerrainTarget& target) { TextCase::read(json, target); }
