#pragma once

#include "orvex/OrvexValue.h"

namespace Orvex {

// The observation kept with a histogram's maximum, with its (never empty) attributes.
struct HistogramExemplar {
    double value = 0;
    ValueMap attrs;

    bool operator==(const HistogramExemplar&) const = default;
};

}  // namespace Orvex
