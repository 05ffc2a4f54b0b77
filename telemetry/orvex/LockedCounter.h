#pragma once

#include "orvex/Counter.h"

#include <memory>
#include <mutex>

namespace Orvex {

// The counter handle a client hands out: every recording runs under the client's gate, so the
// handle may be shared freely between threads.
class LockedCounter final : public Counter {
public:
    LockedCounter(std::shared_ptr<std::mutex> gate, std::shared_ptr<Counter> inner) : gate(std::move(gate)), inner(std::move(inner)) {}

    void inc() override {
        std::lock_guard guard(*gate);
        inner->inc();
    }
    void add(double x) override {
        std::lock_guard guard(*gate);
        inner->add(x);
    }

    const std::shared_ptr<std::mutex> gate;
    const std::shared_ptr<Counter> inner;
};

}  // namespace Orvex
