#pragma once

#include "visuals-core/RouteSignals.h"

// The per-frame drive of the terrain, made by the terrain scene: the smoothed signals (0 and
// up) and the beat steps of the frame per source.
struct TerrainLook {
    RouteSignals signals;
    RouteSignals steps;

    bool operator==(const TerrainLook&) const = default;
};
