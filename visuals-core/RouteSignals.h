#pragma once

#include "visuals-core/RouteSource.h"

// One value per route source: the smoothed signal levels of a frame (0 and up), or the beat
// steps the frame counted for each source.
struct RouteSignals {
    float kick = 0;
    float lows = 0;
    float mids = 0;
    float highs = 0;

    // The field named like `source`.
    float operator[](RouteSource source) const {
        switch (source.value) {
        case RouteSource::kick: return kick;
        case RouteSource::lows: return lows;
        case RouteSource::mids: return mids;
        case RouteSource::highs: break;
        }
        return highs;
    }

    bool operator==(const RouteSignals&) const = default;
};
