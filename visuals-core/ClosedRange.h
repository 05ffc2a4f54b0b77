#pragma once

#include "config/Clamped.h"

// A closed interval [lowerBound, upperBound]: the range of a knob, a decibel window, a fog
// distance. Nothing orders the bounds; a range read from stored values may be inverted.
template <typename T>
struct ClosedRange {
    T lowerBound{};
    T upperBound{};

    // upperBound − lowerBound, in T's arithmetic.
    constexpr T width() const { return upperBound - lowerBound; }

    // `value` raised to lowerBound, then lowered to upperBound (NaN passes through).
    constexpr T clamp(T value) const { return clamped(value, lowerBound, upperBound); }

    bool operator==(const ClosedRange&) const = default;
};
