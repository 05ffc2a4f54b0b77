#pragma once

#include "visuals-core/GlideSteps.h"
#include "visuals-core/TerrainSettings.h"

#include <array>
#include <optional>

// Eases the drawn terrain settings towards the stored ones, so that a knob changed by hand, by
// MIDI or by a walking route moves smoothly: shape knobs with a time constant of 0.25 s, light
// knobs with 0.8 s, rotation and hue the short way round, route amounts with 1 − e^(−4 dt);
// the fit switches at once. The visuals controller owns one and calls `follow` once a frame
// on the main thread.
struct TerrainGlide {
    std::optional<TerrainSettings> drawn;  // the settings drawn in the last frame

    // The eased knobs with their time constants, in order.
    static const std::array<GlideKnob<TerrainSettings>, 11> settings;

    // The settings to draw this frame for the stored `stored` after `elapsed` seconds; the first
    // call returns `stored` as they are. A frame of 0 seconds or less keeps the drawn knobs
    // (unwrapped angles included) and takes the new fit and route list.
    TerrainSettings follow(const TerrainSettings& stored, double elapsed);
};
