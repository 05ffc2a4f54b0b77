#pragma once

#include "visuals-core/Easing.h"

#include <algorithm>
#include <cmath>

// What the three glides share besides the one-pole knob steps.

// The trail eased from `previous` towards `target` over `seconds` with a time constant of
// 0.8 s in the domain of 1 / (1 − trail), where equal steps change the trail's light evenly:
// D = 1 / (1 − min(previous, 0.9)), C = 1 / (1 − target), or 9.999998 (1 / (1 − 0.9) in
// floats) for a target above 0.9; the result is 1 − 1 / (D + (C − D) × (1 − e^(−dt/0.8))).
// 32-bit arithmetic with the factor from 64 bits.
inline float glidedTrail(float previous, float target, double seconds) {
    const float d = 1 / (1 - std::min(previous, 0.9f));
    const float c = target <= 0.9f ? 1 / (1 - target) : 9.999998f;
    const auto k = static_cast<float>(Easing::onePole(seconds, 0.8));
    return 1 - 1 / (d + (c - d) * k);
}

// The share by which route amounts ease in a frame of `seconds`: 1 − e^(−4 dt).
inline float routeShare(double seconds) { return static_cast<float>(1 - std::exp(-4 * Easing::frameSeconds(seconds))); }
