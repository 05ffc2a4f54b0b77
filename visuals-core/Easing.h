#pragma once

#include <cmath>

// The easing rules every visual shares. All in 64-bit floats; callers narrow where a 32-bit
// value is stored.
namespace Easing {

// A frame's duration as the easing uses it: `seconds` when above 0, else 0 (NaN too), so a
// frame of no length or a clock stepping back moves nothing.
inline double frameSeconds(double seconds) { return seconds > 0 ? seconds : 0.0; }

// r² × (3 − 2r) of r limited to 0 … 1: 0 at 0, ½ at ½, 1 at 1, flat at both ends.
inline double smoothstep(double r) {
    const double x = r < 0 ? 0.0 : (r > 1 ? 1.0 : r);
    return x * x * (3 - 2 * x);
}

// The r of 0 … 1 whose smoothstep is `c` (c limited to 0 … 1, NaN taken as 0):
// 0.5 − sin(asin(1 − 2c) / 3). A scene storing it and smoothstepping it again shows c exactly.
inline double inverseSmoothstep(double c) {
    const double y = c > 0 ? 1 - 2 * (c < 1 ? c : 1.0) : 1.0;
    return 0.5 - std::sin(std::asin(y) / 3);
}

// The share of the way a one-pole step with time constant `timeConstant` (seconds) goes in
// `seconds`: 1 − e^(−dt/τ) with dt = frameSeconds(seconds). 0 for a frame of no length.
inline double onePole(double seconds, double timeConstant) { return 1 - std::exp(-frameSeconds(seconds) / timeConstant); }

}  // namespace Easing
