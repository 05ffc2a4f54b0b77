#pragma once

#include "orvex/Distinct.h"
#include "orvex/HyperLogLog.h"
#include "orvex/RetainedMetrics.h"

#include <memory>

namespace Orvex {

// A distinct-count handle on a retained sketch; every recording marks the store dirty.
class RetainedDistinct final : public Distinct {
public:
    RetainedDistinct(std::shared_ptr<RetainedMetrics> owner, std::shared_ptr<HyperLogLog> series)
        : owner(std::move(owner)), series(std::move(series)) {}

    void add(std::string_view value) override {
        series->add(value);
        owner->dirty = true;
    }

    const std::shared_ptr<RetainedMetrics> owner;
    const std::shared_ptr<HyperLogLog> series;
};

}  // namespace Orvex
