#pragma once

#include <algorithm>

// The value limited to the closed range [lower, upper]: first raised to the lower bound,
// then lowered to the upper bound. Both comparisons are false for a NaN, so NaN passes
// through unchanged; a one-value range gives that value for every ordered input.
template <typename T>
constexpr T clamped(const T& value, const T& lower, const T& upper) {
    const T& raised = (value < lower) ? lower : value;
    return (upper < raised) ? upper : raised;
}
