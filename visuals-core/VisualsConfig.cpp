/*
 * Supplies the visuals' fixed values; a plainly constructed record holds zeros instead, so start
 * from `current()`.
 */
#include "visuals-core/VisualsConfig.h"

VisualsConfig VisualsConfig::current() {
    VisualsConfig config;
    config.feed.reconnectInterval = 1.0;
    config.render.framesPerSecond = 60;
    config.render.latencyCompensation = 0.0;
    config.render.sharingSize = {1920, 1080};
    return config;
}
