#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// How the visuals' formulas draw a knob with this frame's push: relative knobs scale by
// (1 + push), additive ones (angles, trails, temperature) add it; then the knob's caps apply.
// A pushed value that is not finite after its caps (a huge stored amount makes the push
// infinite) draws the unpushed value instead, so no NaN or infinity reaches a renderer.
// 32-bit arithmetic.
namespace DrawnKnob {

inline constexpr float unbounded = std::numeric_limits<float>::infinity();

// `value` raised to `atLeast`, then lowered to `atMost`; NaN passes through.
inline float bounded(float value, float atLeast, float atMost) { return std::min(std::max(value, atLeast), atMost); }

// stored × (1 + push), within the caps.
inline float relative(float stored, float push, float atMost = unbounded, float atLeast = -unbounded) {
    const float pushed = bounded(stored * (1 + push), atLeast, atMost);
    return std::isfinite(pushed) ? pushed : bounded(stored, atLeast, atMost);
}

// stored + push, within the caps.
inline float additive(float stored, float push, float atMost = unbounded) {
    const float pushed = std::min(stored + push, atMost);
    return std::isfinite(pushed) ? pushed : std::min(stored, atMost);
}

}  // namespace DrawnKnob
