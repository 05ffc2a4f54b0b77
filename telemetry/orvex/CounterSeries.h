#pragma once

#include "orvex/Counter.h"
#include "orvex/OrvexValue.h"

#include <string>

namespace Orvex {

// One counter series of a registry. Not locked: every access happens under the client's gate.
class CounterSeries final : public Counter {
public:
    CounterSeries(std::string name, ValueMap dims) : name(std::move(name)), dims(std::move(dims)) {}

    void inc() override { value += 1; }
    void add(double x) override;  // ignores non-finite x; negative amounts are accepted

    const std::string name;
    const ValueMap dims;
    double value = 0;
};

}  // namespace Orvex
