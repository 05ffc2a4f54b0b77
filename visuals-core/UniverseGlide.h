#pragma once

#include "visuals-core/GlideSteps.h"
#include "visuals-core/UniverseSettings.h"

#include <array>
#include <optional>

// Eases the drawn universe settings towards the stored ones: the particle count with a time
// constant of 1.5 s, the simulation and camera knobs with 0.25 s, the light knobs with 0.8 s,
// the trail in the domain of 1 / (1 − trail), hue and orbit the short way round, route amounts
// with 1 − e^(−4 dt); species, rules and space switch at once. The visuals controller owns one
// and calls `follow` once a frame on the main thread.
struct UniverseGlide {
    std::optional<UniverseSettings> drawn;  // the settings drawn in the last frame

    // The knobs eased one-pole with their time constants, in order.
    static const std::array<GlideKnob<UniverseSettings>, 20> settings;

    // The settings to draw this frame for the stored `stored` after `elapsed` seconds; the
    // first call returns `stored` as they are.
    UniverseSettings follow(const UniverseSettings& stored, double elapsed);
};
