#pragma once

#include "orvex/Counter.h"

namespace Orvex {

// A counter that records nothing: what a disabled client or a refused series hands out.
class NoopCounter final : public Counter {
public:
    void inc() override {}
    void add(double) override {}
};

}  // namespace Orvex
