/*
 * Converts between seconds and nanosecond ticks of the monotonic clock, so 1.5 s becomes
 * 1500000000 ticks.
 */
#include "feed/HostTime.h"

#include <time.h>

#include <limits>

namespace HostTime {

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double seconds(std::uint64_t ticks) { return static_cast<double>(ticks) / 1e9; }

std::uint64_t ticks(double seconds) {
    const double nanoseconds = seconds > 0 ? seconds * 1e9 : 0.0;  // NaN fails the comparison
    constexpr double tickRange = 18446744073709551616.0;            // 2^64
    // Converting a double of 2^64 or more to 64 bits is undefined, so it saturates first.
    if (nanoseconds >= tickRange) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(nanoseconds);
}

}  // namespace HostTime
