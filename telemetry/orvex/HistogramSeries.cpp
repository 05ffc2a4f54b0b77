/*
 * Accumulates finite observations into totals, extremes, per-bound counts and an exemplar for the
 * maximum. `body` copies that state without changing it, and `reset` starts a new period with the
 * same bounds.
 */
#include "orvex/HistogramSeries.h"

#include "orvex/Dimensions.h"
#include "orvex/OrvexError.h"

#include <cmath>

namespace Orvex {

// `counts` is sized from the member because the parameter of the same name has been moved from.
// This needs `bounds` to stay declared before `counts`.
HistogramSeries::HistogramSeries(std::string name, ValueMap dims, std::vector<double> bounds,
                                 std::int64_t maxDimensionKeys, std::int64_t maxDimensionValueLength)
    : name(std::move(name)),
      dims(std::move(dims)),
      bounds(std::move(bounds)),
      maxDimensionKeys(maxDimensionKeys),
      maxDimensionValueLength(maxDimensionValueLength),
      counts(this->bounds.size(), 0) {}

void HistogramSeries::observe(double x, const ValueMap& attrs) {
    if (!std::isfinite(x)) return;
    count += 1;
    sum += x;
    if (x < min) min = x;
    if (x >= max) {
        max = x;
        // Cleared before validation, so that rejected attributes cannot leave the exemplar of an
        // earlier maximum in place.
        exemplar.reset();
        if (!attrs.empty()) {
            try {
                if (Dimensions::validate(attrs, maxDimensionKeys, maxDimensionValueLength).valid())
                    exemplar = HistogramExemplar{x, attrs};
            } catch (const OrvexError&) {
                // Unusable attributes only cost the exemplar.
            }
        }
    }
    // Counts are per bucket, not cumulative. With bounds 1, 5 and 10, a value of 5 raises only the
    // second, and 12 raises none.
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (x <= bounds[i]) {
            counts[i] += 1;
            break;
        }
    }
}

HistogramBody HistogramSeries::body() const {
    HistogramBody body{count, sum, min, max, {}, exemplar};
    body.buckets.reserve(bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i) body.buckets.emplace_back(bounds[i], counts[i]);
    return body;
}

// The infinities make the next finite value both minimum and maximum.
void HistogramSeries::reset() {
    counts.assign(bounds.size(), 0);
    count = 0;
    sum = 0;
    min = std::numeric_limits<double>::infinity();
    max = -std::numeric_limits<double>::infinity();
    exemplar.reset();
}

}  // namespace Orvex
