#pragma once

#include "orvex/HistogramExemplar.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Orvex {

// What one histogram accumulated: one (bound, count) pair per bound, in bound order.
struct HistogramBody {
    std::int64_t count = 0;
    double sum = 0;
    double min = 0;
    double max = 0;
    std::vector<std::pair<double, std::int64_t>> buckets;
    std::optional<HistogramExemplar> exemplar;

    bool operator==(const HistogramBody&) const = default;
};

}  // namespace Orvex
