#pragma once

#include "orvex/Histogram.h"
#include "orvex/HistogramBody.h"
#include "orvex/HistogramExemplar.h"
#include "orvex/OrvexValue.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace Orvex {

// One histogram series with fixed, strictly increasing bucket bounds. A value is counted in
// the first bucket whose bound is at least the value; above the last bound it is counted in
// count, sum, min and max only.
class HistogramSeries final : public Histogram {
public:
    HistogramSeries(std::string name, ValueMap dims, std::vector<double> bounds, std::int64_t maxDimensionKeys,
                    std::int64_t maxDimensionValueLength);

    using Histogram::observe;
    // Ignores non-finite x. On a new maximum (or a tie with it) the exemplar becomes x with the
    // attributes when they are non-empty and within the dimension limits, else it is cleared.
    void observe(double x, const ValueMap& attrs) override;

    HistogramBody body() const;
    void reset();

    const std::string name;
    const ValueMap dims;
    const std::vector<double> bounds;
    const std::int64_t maxDimensionKeys;
    const std::int64_t maxDimensionValueLength;
    std::vector<std::int64_t> counts;
    std::int64_t count = 0;
    double sum = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    std::optional<HistogramExemplar> exemplar;
};

}  // namespace Orvex
