#pragma once

#include "set/SwapBand.h"

// The four gains of one track at one moment: its overall volume (its fade) and one gain per
// band. Linear factors, 1 = unchanged, 0 = silent. The transition curves produce them; the
// renderer and the timeline drawing consume them. A plain value used on one thread.
struct MixGains {
    float volume = 1;
    float low = 1;
    float mid = 1;
    float high = 1;

    // The gain of `band`: low → low, mid → mid, high → high.
    float operator[](SwapBand band) const {
        switch (band) {
        case SwapBand::low: return low;
        case SwapBand::mid: return mid;
        case SwapBand::high: return high;
        }
        return low;
    }

    bool operator==(const MixGains&) const = default;
};
