#pragma once

#include <cstdint>
#include <memory>

namespace Orvex {

// The two clocks every timing rule of the library reads. The system clock is used unless a
// test injects its own; implementations must be safe to call from any thread.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time in whole milliseconds since 1970-01-01 UTC, rounded down.
    virtual std::int64_t wallMs() const = 0;

    // Monotonic uptime in milliseconds (nanoseconds ÷ 10^6); only differences are meaningful.
    virtual double monotonicMs() const = 0;

    // The process-wide real clock (CLOCK_REALTIME and CLOCK_MONOTONIC).
    static std::shared_ptr<const Clock> system();
};

}  // namespace Orvex
