#pragma once

#include "orvex/OrvexValue.h"

namespace Orvex {

// What recording code holds for a histogram. Implementations add `using Histogram::observe;`
// so the one-argument form stays visible.
class Histogram {
public:
    virtual ~Histogram() = default;
    // Observes x; the attributes become the exemplar when x is a new maximum.
    virtual void observe(double x, const ValueMap& attrs) = 0;
    void observe(double x) { observe(x, ValueMap{}); }
};

}  // namespace Orvex
