/*
 * Adds an amount to a counter's running value.
 */
#include "orvex/CounterSeries.h"

#include <cmath>

namespace Orvex {

void CounterSeries::add(double x) {
    // A single NaN or infinity would stick in the sum for good.
    if (std::isfinite(x)) value += x;
}

}  // namespace Orvex
