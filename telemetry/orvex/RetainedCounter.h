#pragma once

#include "orvex/Counter.h"
#include "orvex/CounterSeries.h"
#include "orvex/RetainedMetrics.h"

#include <memory>

namespace Orvex {

// A counter handle on a retained series; every recording marks the store dirty, even one
// that changes nothing (a non-finite amount), so the next save runs.
class RetainedCounter final : public Counter {
public:
    RetainedCounter(std::shared_ptr<RetainedMetrics> owner, std::shared_ptr<CounterSeries> series)
        : owner(std::move(owner)), series(std::move(series)) {}

    void inc() override {
        series->inc();
        owner->dirty = true;
    }
    void add(double x) override {
        series->add(x);
        owner->dirty = true;
    }

    const std::shared_ptr<RetainedMetrics> owner;
    const std::shared_ptr<CounterSeries> series;
};

}  // namespace Orvex
