/*
 * Keeps the latest finite level with its wall-clock time, and marks the series dirty even when the
 * value is unchanged.
 */
#include "orvex/GaugeSeries.h"

#include <cmath>

namespace Orvex {

void GaugeSeries::set(double x) {
    if (!std::isfinite(x)) return;
    value = x;
    timestamp = clock_->wallMs();
    dirty = true;
}

}  // namespace Orvex
