/*
 * Answers what a target drives, and how, from one table indexed by the enum value, so `setting`,
 * `range`, `isAngle` and `fullPush` are plain lookups in the same row. JSON and text go through
 * the case names instead. A new case needs its matching place in the enum, `rawValues`, `allCases`
 * and the table.
 */
#include "visuals-core/LineTarget.h"

#include "visuals-core/LineSettings.h"
#include "config/TextCase.h"

namespace {

using LineKnob = TargetKnob<LineSettings>;

// One row per case, in case order.
const std::array<LineKnob, 18> lineKnobs = {{
    {nullptr, {0.25f, 2}, false, 1.5f},  // time
    {&LineSettings::scale, LineSettings::scaleRange, false, 0.04f},
    {&LineSettings::amplitude, LineSettings::amplitudeRange, false, 0.25f},
    {&LineSettings::frequency, LineSettings::frequencyRange, false, 0.02f},
    {&LineSettings::phase, LineSettings::phaseRange, true, 45},
    {&LineSettings::rotation, LineSettings::rotationRange, true, 8},
    {&LineSettings::pointSize, LineSettings::pointSizeRange, false, 0.4f},
    {&LineSettings::density, LineSettings::densityRange, false, 0.5f},
    {&LineSettings::color, {0, 1}, false, 0.5f},
    {&LineSettings::hue, LineSettings::hueRange, true, 30},
    {&LineSettings::glow, {0, 1}, false, 1},
    {&LineSettings::trail, LineSettings::trailRange, false, 0.5f},
    {&LineSettings::brightness, LineSettings::brightnessRange, false, 1},
    {&LineSettings::depth, LineSettings::depthRange, false, 0.6f},
    {&LineSettings::tilt, LineSettings::tiltRange, false, 0.5f},
    {&LineSettings::orbit, LineSettings::orbitRange, true, 30},
    {&LineSettings::spin, LineSettings::spinRange, false, 2},
    {&LineSettings::echo, LineSettings::echoRange, false, 1},
}};

}  // namespace

const std::array<LineTarget, 18> LineTarget::allCases = {time, scale, amplitude, frequency, phase, rotation, pointSize, density, color,
                                                         hue, glow, trail, brightness, depth, tilt, orbit, spin, echo};

std::optional<LineTarget> LineTarget::fromRawValue(std::string_view rawValue) { return TextCase::named<LineTarget>(rawValue); }

// Null in the `time` row, so a caller must test the result before applying it to a record.
float LineSettings::*LineTarget::setting() const { return lineKnobs[value].setting; }

ClosedRange<float> LineTarget::range() const { return lineKnobs[value].range; }

bool LineTarget::isAngle() const { return lineKnobs[value].isAngle; }

// In the knob's own units, except for time: its 1.5 makes a full push run the scene clock at 1 +
// 1.5 = 2.5 times its speed.
float LineTarget::fullPush() const { return lineKnobs[value].fullPush; }

// The function-local static is built once, on first use, so it is ready even for records
// constructed during static initialisation. A default record copies the list, ids included, which
// lets two default records compare equal.
const std::vector<Route<LineTarget>>& LineTarget::defaultRoutes() {
    static const std::vector<Route<LineTarget>> routes = {
        Route<LineTarget>(RouteSource::kick, time, RouteMotion::push, 1.0f),
        Route<LineTarget>(RouteSource::kick, scale, RouteMotion::push, 0.6f),
        Route<LineTarget>(RouteSource::mids, brightness, RouteMotion::push, 1.0f),
    };
    return routes;
}

void to_json(Json& json, const LineTarget& target) { TextCase::write(json, target); }

void from_json(const Json& json, LineTarget& target) { TextCase::read(json, target); }
