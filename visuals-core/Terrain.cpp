/*
 * Runs the shared route drive and hands its results on as a `TerrainLook`.
 */
#include "visuals-core/Terrain.h"

TerrainLook Terrain::follow(const LineMoment& moment, double seconds) {
    const RouteDrive::Result drove = sources.follow(moment, seconds);
    return {drove.signals, drove.steps};
}
