/*
 * Keeps one table row per target, with the field it moves, its range, whether it wraps and the
 * size of a full push, and looks rows up by the case's number. The enum, the names in `rawValues`
 * and the rows here must therefore stay in the same order; a case inserted in only one of them
 * makes the later ones answer with another knob's data.
 */
#include "visuals-core/UniverseTarget.h"

#include "config/TextCase.h"
#include "visuals-core/UniverseSettings.h"

namespace {

// One row per case, in case order.
const std::array<TargetKnob<UniverseSettings>, 19> universeKnobs = {{
    {nullptr, {0.25f, 2}, false, 1.5f},  // time
    {&UniverseSettings::species, UniverseSettings::speciesRange, false, 0.5f},
    {&UniverseSettings::force, UniverseSettings::forceRange, false, 0.5f},
    {&UniverseSettings::radius, UniverseSettings::radiusRange, false, 0.15f},
    {&UniverseSettings::repulsion, UniverseSettings::repulsionRange, false, 0.5f},
    {&UniverseSettings::friction, UniverseSettings::frictionRange, false, 0.5f},
    {&UniverseSettings::temperature, UniverseSettings::temperatureRange, false, 1},
    {&UniverseSettings::zoom, UniverseSettings::zoomRange, false, 0.04f},
    {&UniverseSettings::size, UniverseSettings::sizeRange, false, 0.6f},
    {&UniverseSettings::flow, {0, 1}, false, 0.5f},
    {&UniverseSettings::color, {0, 1}, false, 0.5f},
    {&UniverseSettings::hue, UniverseSettings::hueRange, true, 30},
    {&UniverseSettings::glow, {0, 1}, false, 1},
    {&UniverseSettings::trail, {0, 0.9f}, false, 0.5f},
    {&UniverseSettings::brightness, UniverseSettings::brightnessRange, false, 1},
    {&UniverseSettings::depth, UniverseSettings::depthRange, false, 0.4f},
    {&UniverseSettings::tilt, UniverseSettings::tiltRange, false, 0.5f},
    {&UniverseSettings::orbit, UniverseSettings::orbitRange, true, 30},
    {&UniverseSettings::spin, UniverseSettings::spinRange, false, 2},
}};

}  // namespace

// Lists the cases in enum order, like the table above, and has to grow with it.
const std::array<UniverseTarget, 19> UniverseTarget::allCases = {time, species, force, radius, repulsion, friction, temperature,
                                                                 zoom, size, flow, color, hue, glow, trail, brightness, depth,
                                                                 tilt, orbit, spin};

std::optional<UniverseTarget> UniverseTarget::fromRawValue(std::string_view rawValue) { return TextCase::named<UniverseTarget>(rawValue); }

// Callers must check for null before applying the result to a record, as `time` has no field
// behind it.
float UniverseSettings::*UniverseTarget::setting() const { return universeKnobs[value].setting; }

// Most rows take their range from the settings' constants, but time, flow, colour, glow and trail
// have theirs written in the table. The caps in `UniverseSettings::drawn` are separate numbers, so
// a wider range here does not raise what is drawn.
ClosedRange<float> UniverseTarget::range() const { return universeKnobs[value].range; }

bool UniverseTarget::isAngle() const { return universeKnobs[value].isAngle; }

float UniverseTarget::fullPush() const { return universeKnobs[value].fullPush; }

const std::vector<Route<UniverseTarget>>& UniverseTarget::defaultRoutes() {
    // Built at the first call, so a settings record made during another file's static
    // initialisation still finds the list ready. Each record copies it into its own `routes`, and
    // editing those leaves this list alone.
    static const std::vector<Route<UniverseTarget>> routes = {
        Route<UniverseTarget>(RouteSource::kick, zoom, RouteMotion::push, 0.6f),
        Route<UniverseTarget>(RouteSource::lows, repulsion, RouteMotion::push, 3),
        Route<UniverseTarget>(RouteSource::mids, radius, RouteMotion::push, 1),
        Route<UniverseTarget>(RouteSource::highs, force, RouteMotion::push, 1),
        Route<UniverseTarget>(RouteSource::kick, brightness, RouteMotion::push, 1),
        Route<UniverseTarget>(RouteSource::kick, glow, RouteMotion::push, 3),
    };
    return routes;
}

void to_json(Json& json, const UniverseTarget& target) { TextCase::write(json, target); }

void from_json(const Json& json, UniverseTarget& target) { TextCase::read(json, target); }
