#pragma once

#include "visuals-core/FromTo.h"
#include "visuals-core/RouteSignals.h"

#include <cstdint>

// What the universe shows in one frame, made by the universe scene and read by the renderer.
struct UniverseLook {
    FromTo<std::uint64_t> rules;  // the rule seeds shown
    float morph = 0;              // 0 … 1, how far the shown rules are from `from` towards `to`
    float step = 0;               // the simulation step of this frame
    float flowTime = 0;           // the flow clock
    RouteSignals signals;         // smoothed signals of the frame
    RouteSignals steps;           // beat steps of the frame

    bool operator==(const UniverseLook&) const = default;
};
