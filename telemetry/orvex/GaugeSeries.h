#pragma once

#include "orvex/Clock.h"
#include "orvex/Gauge.h"
#include "orvex/OrvexValue.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Orvex {

// One gauge series: the last value set, when it was set, and whether it was set since the
// last snapshot with reset.
class GaugeSeries final : public Gauge {
public:
    GaugeSeries(std::string name, ValueMap dims, std::shared_ptr<const Clock> clock)
        : name(std::move(name)), dims(std::move(dims)), clock_(std::move(clock)) {}

    // Non-finite x changes nothing; otherwise value, timestamp (wall clock) and dirty.
    void set(double x) override;

    const std::string name;
    const ValueMap dims;
    double value = 0;
    std::int64_t timestamp = 0;
    bool dirty = false;

private:
    std::shared_ptr<const Clock> clock_;
};

}  // namespace Orvex
