#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Whole-bar arithmetic that cannot overflow. Bar values come from set files that users
// (or anyone) may edit, so sums and differences of them saturate at the ends of the 64-bit
// range instead of wrapping; for every realistic set the results are the exact ones.
namespace BarArithmetic {

inline constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();

inline std::int64_t sum(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_add_overflow(a, b, &result)) return b > 0 ? largest : smallest;
    return result;
}

inline std::int64_t difference(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_sub_overflow(a, b, &result)) return b < 0 ? largest : smallest;
    return result;
}

inline std::int64_t product(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_mul_overflow(a, b, &result)) return ((a < 0) != (b < 0)) ? smallest : largest;
    return result;
}

// Integer division rounding toward zero; the one overflowing case (smallest / -1) saturates
// and a zero divisor gives 0.
inline std::int64_t quotient(std::int64_t a, std::int64_t b) {
    if (b == 0) return 0;
    if (a == smallest && b == -1) return largest;
    return a / b;
}

// `value` cut toward zero to a whole number of bars; NaN gives 0 and values beyond the
// 64-bit range give its ends.
inline std::int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return largest;
    if (value < -9223372036854775808.0) return smallest;
    return static_cast<std::int64_t>(value);
}

}  // namespace BarArithmetic
