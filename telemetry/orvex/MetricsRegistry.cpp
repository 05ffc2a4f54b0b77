/*
 * Keeps four maps of metric series, one per kind, and hands out shared pointers into them. Each
 * request goes through findOrCreate, which either returns the existing series, creates one within
 * the limits, or records the refusal in rejected_, a set shared by the four kinds. snapshot then
 * walks the maps and copies out what changed. With reset it clears series in place and does not
 * remove them, so handles given out earlier go on recording into the same objects.
 */
#include "orvex/MetricsRegistry.h"

#include "orvex/Dimensions.h"
#include "orvex/OrvexError.h"
#include "orvex/Settings.h"

#include <cmath>
#include <limits>

namespace Orvex {

MetricsRegistry::MetricsRegistry(std::int64_t maxSeriesPerMetric, std::int64_t maxDimensionKeys,
                                 std::int64_t maxDimensionValueLength, std::vector<double> defaultHistogramBuckets,
                                 std::function<void()> onCardinalityDropped, std::string privacySalt,
                                 std::shared_ptr<const Clock> clock)
    : maxSeriesPerMetric(maxSeriesPerMetric),
      maxDimensionKeys(maxDimensionKeys),
      maxDimensionValueLength(maxDimensionValueLength),
      defaultHistogramBuckets(std::move(defaultHistogramBuckets)),
      privacySalt(std::move(privacySalt)),
      onCardinalityDropped_(std::move(onCardinalityDropped)),
      clock_(std::move(clock)) {}

std::unique_ptr<MetricsRegistry> MetricsRegistry::fromSettings(const Settings& settings,
                                                               std::function<void()> onCardinalityDropped,
                                                               std::shared_ptr<const Clock> clock) {
    return std::make_unique<MetricsRegistry>(settings.maxSeriesPerMetric, settings.maxDimensionKeys,
                                             settings.maxDimensionValueLength, settings.histogramBuckets,
                                             std::move(onCardinalityDropped), settings.privacySalt, std::move(clock));
}

// Starting from minus infinity lets any finite first bound pass. The bounds 1, 5, 5 throw at the
// third, since 5 is not greater than 5. `name` serves only as the start of the error text.
void MetricsRegistry::checkBuckets(const std::vector<double>& bounds, std::string_view name) {
    if (bounds.empty()) throw OrvexError(std::string(name) + " must be a non-empty array");
    double previous = -std::numeric_limits<double>::infinity();
    for (double bound : bounds) {
        if (!std::isfinite(bound) || !(bound > previous))
            throw OrvexError(std::string(name) + " must be strictly increasing finite numbers");
        previous = bound;
    }
}

// The order of the checks matters: an empty name throws before a key is built, an earlier refusal
// is answered before the callback could run again, and an existing series is looked up before the
// limit is applied. A null result means refused, never invalid.
template <typename Series, typename Make>
std::shared_ptr<Series> MetricsRegistry::findOrCreate(SeriesMap<Series>& map, char kind, const std::string& name,
                                                      const ValueMap& dims, Make make) {
    if (name.empty()) throw OrvexError("metric name must be a non-empty string");
    const DimensionCheck check = Dimensions::validate(dims, maxDimensionKeys, maxDimensionValueLength);
    const std::string dimKey = Dimensions::dimKey(dims);
    std::string seriesKey;
    // The 3 extra bytes are the kind letter and two NUL separators. The kind is part of the key
    // because rejected_ is shared: a refused counter must not block a gauge of the same name and
    // dimensions.
    seriesKey.reserve(name.size() + dimKey.size() + 3);
    seriesKey.push_back(kind);
    seriesKey.push_back('\0');
    seriesKey += name;
    seriesKey.push_back('\0');
    seriesKey += dimKey;

    if (rejected_.count(seriesKey)) return nullptr;
    const auto refuse = [&]() -> std::shared_ptr<Series> {
        rejected_.insert(seriesKey);
        if (onCardinalityDropped_) onCardinalityDropped_();
        return nullptr;
    };
    const auto* valid = check.valid();
    if (!valid) return refuse();
    if (auto existing = map.find(name, dimKey)) return existing;
    // Only a new series gets this far, so a full name still serves the series it has. With a limit
    // of 2, the third set of dimensions under a name is refused while the first two are still
    // found.
    if (static_cast<std::int64_t>(map.countUnder(name)) >= maxSeriesPerMetric) return refuse();
    std::shared_ptr<Series> series = make(valid->dimensions);
    map.insert(name, dimKey, series);
    return series;
}

std::shared_ptr<CounterSeries> MetricsRegistry::counter(const std::string& name, const ValueMap& dims) {
    return findOrCreate(counters_, 'c', name, dims,
                        [&](const ValueMap& d) { return std::make_shared<CounterSeries>(name, d); });
}

std::shared_ptr<GaugeSeries> MetricsRegistry::gauge(const std::string& name, const ValueMap& dims) {
    return findOrCreate(gauges_, 'g', name, dims,
                        [&](const ValueMap& d) { return std::make_shared<GaugeSeries>(name, d, clock_); });
}

std::shared_ptr<HistogramSeries> MetricsRegistry::histogram(const std::string& name, const ValueMap& dims,
                                                            const std::optional<std::vector<double>>& buckets) {
    const std::vector<double>& bounds = buckets ? *buckets : defaultHistogramBuckets;
    // Checked before the lookup, so malformed bounds throw even when the series already exists or
    // was refused.
    checkBuckets(bounds, "histogram buckets");
    auto series = findOrCreate(histograms_, 'h', name, dims, [&](const ValueMap& d) {
        return std::make_shared<HistogramSeries>(name, d, bounds, maxDimensionKeys, maxDimensionValueLength);
    });
    // Omitted buckets are compared as the defaults. A series made with bounds 1, 2 therefore
    // throws when requested again without buckets, unless the defaults are also 1, 2.
    if (series && series->bounds != bounds)
        throw OrvexError("histogram " + name + " buckets cannot change for an existing series");
    return series;
}

std::shared_ptr<HyperLogLog> MetricsRegistry::distinct(const std::string& name, const ValueMap& dims) {
    return findOrCreate(distincts_, 'd', name, dims,
                        [&](const ValueMap& d) { return std::make_shared<HyperLogLog>(name, d, privacySalt); });
}

MetricSnapshot MetricsRegistry::snapshot(bool reset) {
    MetricSnapshot snapshot;
    for (const auto& series : counters_.all) {
        if (series->value == 0) continue;
        snapshot.counters.push_back({series->name, series->dims, series->value});
        if (reset) series->value = 0;
    }
    // Reset clears only the dirty mark of a gauge; its last value and timestamp stay, unlike the
    // counter's value, which returns to 0.
    for (const auto& series : gauges_.all) {
        if (!series->dirty) continue;
        snapshot.gauges.push_back({series->name, series->dims, series->value, series->timestamp});
        if (reset) series->dirty = false;
    }
    for (const auto& series : histograms_.all) {
        if (series->count < 1) continue;
        // The body has to be taken before the reset below, which starts the series afresh.
        snapshot.histograms.push_back({series->name, series->dims, series->body()});
        if (reset) series->reset();
    }
    for (const auto& series : distincts_.all) {
        if (!series->dirty) continue;
        snapshot.distincts.push_back({series->name, series->dims, series->body()});
        if (reset) series->reset();
    }
    return snapshot;
}

// Applies the same four tests as snapshot; a change to what counts as changed must be made in
// both.
bool MetricsRegistry::isDirty() const {
    for (const auto& s : counters_.all)
        if (s->value != 0) return true;
    for (const auto& s : gauges_.all)
        if (s->dirty) return true;
    for (const auto& s : histograms_.all)
        if (s->count > 0) return true;
    for (const auto& s : distincts_.all)
        if (s->dirty) return true;
    return false;
}

}  // namespace Orvex
