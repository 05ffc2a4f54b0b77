/*
 * Eases the drawn universe settings by handing the last drawn record, the stored one and a table
 * of time constants to the shared glide step.
 */
#include "visuals-core/UniverseGlide.h"

// One time constant covers about 63% of the gap to a steady target: 0.25 s for force, 1.5 s for
// particles.
const std::array<GlideKnob<UniverseSettings>, 20> UniverseGlide::settings = {{
    {&UniverseSettings::particles, 1.5},
    {&UniverseSettings::force, 0.25},
    {&UniverseSettings::radius, 0.25},
    {&UniverseSettings::repulsion, 0.25},
    {&UniverseSettings::friction, 0.25},
    {&UniverseSettings::temperature, 0.25},
    {&UniverseSettings::speed, 0.25},
    {&UniverseSettings::zoom, 0.25},
    {&UniverseSettings::size, 0.25},
    {&UniverseSettings::flow, 0.25},
    {&UniverseSettings::flowScale, 0.25},
    {&UniverseSettings::color, 0.8},
    {&UniverseSettings::hue, 0.8},
    {&UniverseSettings::spread, 0.8},
    {&UniverseSettings::glow, 0.8},
    {&UniverseSettings::brightness, 0.8},
    {&UniverseSettings::depth, 0.25},
    {&UniverseSettings::tilt, 0.25},
    {&UniverseSettings::orbit, 0.25},
    {&UniverseSettings::spin, 0.25},
}};

// `settings` here is the table of time constants, not a settings record.
UniverseSettings UniverseGlide::follow(const UniverseSettings& stored, double elapsed) {
    return glideFrame<UniverseTarget>(drawn, stored, settings, elapsed);
}
