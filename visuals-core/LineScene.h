#pragma once

#include "visuals-core/LineLook.h"
#include "visuals-core/LineMoment.h"
#include "visuals-core/LineTarget.h"
#include "visuals-core/RouteDrive.h"

#include <optional>
#include <vector>

// The running state of the lines: the scene clock, the signal drive and the sketches shown.
// Once a frame it turns the moment into the `LineLook`: a transition's morph follows the
// music, and a change of sketch outside one (a fixed sketch picked, a track started without
// a transition) crossfades from the sketch that dominates the picture in 1.5 s. The visuals
// controller owns one and calls `follow` on the main thread.
struct LineScene {
    // The sketches shown and the linear (unsmoothed) share of `to`.
    struct Shown {
        int from = 0;
        int to = 0;
        double morph = 0;
        bool operator==(const Shown&) const = default;
    };

    RouteDrive sources;
    double clock = 0;           // seconds scaled by speed and the time push; never wrapped
    std::optional<Shown> shown; // set by the first frame

    // Added, in turns, to the hue by the line renderer (hue / 360 + 0.75).
    static constexpr double baseHue = 0.75;

    // One frame: follows the signals, advances the clock by speed × seconds × (1 + the push
    // of `routes` on `time`) and steps the sketch morph. `moment` is already scaled by the
    // intensity; its sketch numbers must be 0 … 19 (a broken guarantee stops the program).
    // A frame of 0 seconds or less moves the clock and crossfades nothing, and a clock step
    // that is not finite (a huge time push) leaves the clock as it was.
    LineLook follow(const LineMoment& moment, double seconds, double speed, const std::vector<Route<LineTarget>>& routes);

    bool operator==(const LineScene&) const = default;
};
