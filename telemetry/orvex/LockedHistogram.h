#pragma once

#include "orvex/Histogram.h"

#include <memory>
#include <mutex>

namespace Orvex {

// The histogram handle a client hands out: every recording runs under the client's gate, so the
// handle may be shared freely between threads.
class LockedHistogram final : public Histogram {
public:
    LockedHistogram(std::shared_ptr<std::mutex> gate, std::shared_ptr<Histogram> inner) : gate(std::move(gate)), inner(std::move(inner)) {}

    using Histogram::observe;
    void observe(double x, const ValueMap& attrs) override {
        std::lock_guard guard(*gate);
        inner->observe(x, attrs);
    }

    const std::shared_ptr<std::mutex> gate;
    const std::shared_ptr<Histogram> inner;
};

}  // namespace Orvex
