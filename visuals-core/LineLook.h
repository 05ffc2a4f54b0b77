#pragma once

#include "visuals-core/FromTo.h"
#include "visuals-core/RouteSignals.h"

// What the lines show in one frame, made by the line scene and handed to the formula and the
// renderer.
struct LineLook {
    FromTo<int> sketches;   // sketch numbers 0 … 19
    float morph = 0;        // 0 … 1, the smoothstepped share of `sketches.to`
    FromTo<float> time;     // each sketch's own time
    RouteSignals signals;   // smoothed signals of the frame
    RouteSignals steps;     // beat steps of the frame

    bool operator==(const LineLook&) const = default;
};
