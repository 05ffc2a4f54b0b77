/*
 * One counter series' value with its name and dimensions, the source of a frame's counter row.
 */
#pragma once

#include "orvex/OrvexValue.h"

#include <string>

namespace Orvex {

struct CounterSample {
    std::string name;
    ValueMap dims;
    double value = 0;

    bool operator==(const CounterSample&) const = default;
};

}  // namespace Orvex
