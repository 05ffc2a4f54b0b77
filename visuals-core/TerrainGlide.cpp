/*
 * Pairs the eased terrain knobs with their time constants and passes them, with the last drawn
 * settings, to the shared glide step.
 */
#include "visuals-core/TerrainGlide.h"

// A knob added to the settings needs its own row here to be eased, and the array size raised.
const std::array<GlideKnob<TerrainSettings>, 11> TerrainGlide::settings = {{
    {&TerrainSettings::tilt, 0.25},
    {&TerrainSettings::distance, 0.25},
    {&TerrainSettings::zoom, 0.25},
    {&TerrainSettings::rotation, 0.25},
    {&TerrainSettings::peakHeight, 0.25},
    {&TerrainSettings::rows, 0.25},
    {&TerrainSettings::lineWidth, 0.25},
    {&TerrainSettings::color, 0.8},
    {&TerrainSettings::hue, 0.8},
    {&TerrainSettings::glow, 0.8},
    {&TerrainSettings::brightness, 0.8},
}};

TerrainSettings TerrainGlide::follow(const TerrainSettings& stored, double elapsed) {
    return glideFrame<TerrainTarget>(drawn, stored, settings, elapsed);
}
