#pragma once

#include "orvex/Gauge.h"

namespace Orvex {

// A gauge that records nothing.
class NoopGauge final : public Gauge {
public:
    void set(double) override {}
};

}  // namespace Orvex
