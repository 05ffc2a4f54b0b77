/*
 * One histogram series as a frame carries it: its identity and what it accumulated.
 */
#pragma once

#include "orvex/HistogramBody.h"
#include "orvex/OrvexValue.h"

#include <string>

namespace Orvex {

struct HistogramSample {
    std::string name;
    ValueMap dims;
    HistogramBody body;

    bool operator==(const HistogramSample&) const = default;
};

}  // namespace Orvex
