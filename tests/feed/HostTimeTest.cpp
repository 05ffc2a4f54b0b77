/*
 * Checks the conversion between seconds and nanosecond ticks, including inputs that have no tick
 * value of their own, and brackets the current time between two direct readings of
 * CLOCK_MONOTONIC.
 */
#include "feed/HostTime.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <limits>

TEST(HostTime, TicksAreNanosecondsAndBadSecondsCountAsZero) {
    struct Case { double seconds; std::uint64_t ticks; };
    // 1e30 seconds would be 1e39 ticks, far beyond 64 bits, so the expected result is the largest
    // count and not a wrapped one.
    const Case cases[] = {
        {0, 0},
        {-1, 0},
        {std::nan(""), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {1.5, 1'500'000'000},
        {512.25, 512'250'000'000},
        {1e30, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(HostTime::ticks(c.seconds), c.ticks) << c.seconds;
    EXPECT_DOUBLE_EQ(HostTime::seconds(2'500'000'000), 2.5);
    EXPECT_DOUBLE_EQ(HostTime::seconds(HostTime::ticks(96.125)), 96.125);
}

TEST(HostTime, NowReadsTheMonotonicClock) {
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const double now = HostTime::now();
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_GE(now, before.tv_sec + before.tv_nsec / 1e9);
    EXPECT_LE(now, after.tv_sec + after.tv_nsec / 1e9);
    EXPECT_LE(now, HostTime::now());
}
