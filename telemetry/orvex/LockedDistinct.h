#pragma once

#include "orvex/Distinct.h"

#include <memory>
#include <mutex>

namespace Orvex {

// The distinct handle a client hands out: every recording runs under the client's gate, so the
// handle may be shared freely between threads.
class LockedDistinct final : public Distinct {
public:
    LockedDistinct(std::shared_ptr<std::mutex> gate, std::shared_ptr<Distinct> inner) : gate(std::move(gate)), inner(std::move(inner)) {}

    void add(std::string_view value) override {
        std::lock_guard guard(*gate);
        inner->add(value);
    }

    const std::shared_ptr<std::mutex> gate;
    const std::shared_ptr<Distinct> inner;
};

}  // namespace Orvex
