#include "orvex/Clock.h"

#include <time.h>

namespace Orvex {

namespace {

class SystemClock final : public Clock {
public:
    std::int64_t wallMs() const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // Floor division keeps times before 1970 rounded down as well.
        std::int64_t ms = static_cast<std::int64_t>(ts.tv_sec) * 1000;
        return ms + ts.tv_nsec / 1000000;
    }

    double monotonicMs() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
};

}  // namespace

std::shared_ptr<const Clock> Clock::system() {
    // Never destroyed: background threads may still read the clock while the process exits.
    static const auto* clock = new std::shared_ptr<const Clock>(std::make_shared<SystemClock>());
    return *clock;
}

}  // namespace Orvex
