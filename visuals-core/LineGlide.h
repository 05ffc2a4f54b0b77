#pragma once

#include "visuals-core/GlideSteps.h"
#include "visuals-core/LineSettings.h"

#include <array>
#include <optional>

// Eases the drawn line settings towards the stored ones, so that no knob jumps when the user,
// a MIDI control or a walking route changes it: shape knobs with a time constant of 0.25 s,
// light knobs and the trail with 0.8 s, angles the short way round, route amounts with
// 1 − e^(−4 dt). The sketch, the fit and the space switch at once. The visuals controller owns
// one and calls `follow` once a frame on the main thread.
struct LineGlide {
    std::optional<LineSettings> drawn;  // the settings drawn in the last frame

    static constexpr double seconds = 0.25;      // time constant of the shape knobs
    static constexpr double lookSeconds = 0.8;   // time constant of the light knobs and the trail

    using Eased = GlideKnob<LineSettings>;
    // The knobs eased one-pole, in order. The angles that go the short way round are the
    // targets marked `isAngle` (phase, rotation, hue, orbit, each with a period of 360); the
    // trail is eased apart, in the domain of 1 / (1 − trail), so that its light changes evenly.
    static const std::array<Eased, 17> eased;

    // The settings to draw this frame for the stored `settings` after `elapsed` seconds; the
    // first call returns `settings` as they are. A frame of 0 seconds or less keeps the drawn
    // knobs (unwrapped angles included) but switches what switches at once and takes the
    // route list's membership.
    LineSettings follow(const LineSettings& settings, double elapsed);
};
