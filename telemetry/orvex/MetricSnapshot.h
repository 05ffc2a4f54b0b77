#pragma once

#include "orvex/CounterSample.h"
#include "orvex/DistinctSample.h"
#include "orvex/GaugeSample.h"
#include "orvex/HistogramSample.h"

#include <vector>

namespace Orvex {

// What a registry reports as changed, per kind, in creation order.
struct MetricSnapshot {
    std::vector<CounterSample> counters;
    std::vector<GaugeSample> gauges;
    std::vector<HistogramSample> histograms;
    std::vector<DistinctSample> distincts;

    bool operator==(const MetricSnapshot&) const = default;
};

}  // namespace Orvex
