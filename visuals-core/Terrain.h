#pragma once

#include "visuals-core/LineMoment.h"
#include "visuals-core/RouteDrive.h"
#include "visuals-core/SignalFollower.h"
#include "visuals-core/TerrainLook.h"

// The running signal drive of the terrain: once a frame it turns the audio moment into the
// `TerrainLook` (smoothed signals and beat steps). The visuals controller owns one and calls
// `follow` on the main thread.
struct Terrain {
    using Follower = SignalFollower;

    RouteDrive sources;  // the same follower times as the line scene's

    // Steps the drive over `seconds` with `moment` (already scaled by the intensity).
    TerrainLook follow(const LineMoment& moment, double seconds);

    bool operator==(const Terrain&) const = default;
};
