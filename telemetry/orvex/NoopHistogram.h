#pragma once

#include "orvex/Histogram.h"

namespace Orvex {

// A histogram that records nothing.
class NoopHistogram final : public Histogram {
public:
    using Histogram::observe;
    void observe(double, const ValueMap&) override {}
};

}  // namespace Orvex
