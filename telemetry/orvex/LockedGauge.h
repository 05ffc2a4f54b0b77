#pragma once

#include "orvex/Gauge.h"

#include <memory>
#include <mutex>

namespace Orvex {

// The gauge handle a client hands out: every recording runs under the client's gate, so the
// handle may be shared freely between threads.
class LockedGauge final : public Gauge {
public:
    LockedGauge(std::shared_ptr<std::mutex> gate, std::shared_ptr<Gauge> inner) : gate(std::move(gate)), inner(std::move(inner)) {}

    void set(double x) override {
        std::lock_guard guard(*gate);
        inner->set(x);
    }

    const std::shared_ptr<std::mutex> gate;
    const std::shared_ptr<Gauge> inner;
};

}  // namespace Orvex
