#pragma once

#include "orvex/Clock.h"
#include "orvex/CounterSeries.h"
#include "orvex/GaugeSeries.h"
#include "orvex/HistogramSeries.h"
#include "orvex/HyperLogLog.h"
#include "orvex/MetricSnapshot.h"
#include "orvex/SeriesMap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Orvex {

struct Settings;

// Finds or creates metric series by name and dimensions under cardinality limits, and takes
// snapshots of what changed. Not locked: its owner (the core or the retained store) calls it
// under the client's gate.
//
// Requests return nullptr when the series is refused for cardinality (too many dimension keys,
// a too-long value, or too many series under one name); the refused key is remembered and
// `onCardinalityDropped` is called once per key. An invalid request throws OrvexError.
class MetricsRegistry {
public:
    MetricsRegistry(std::int64_t maxSeriesPerMetric, std::int64_t maxDimensionKeys,
                    std::int64_t maxDimensionValueLength, std::vector<double> defaultHistogramBuckets,
                    std::function<void()> onCardinalityDropped, std::string privacySalt,
                    std::shared_ptr<const Clock> clock = Clock::system());

    // A registry with the limits, default buckets and salt of the settings.
    static std::unique_ptr<MetricsRegistry> fromSettings(const Settings& settings,
                                                         std::function<void()> onCardinalityDropped,
                                                         std::shared_ptr<const Clock> clock = Clock::system());

    std::shared_ptr<CounterSeries> counter(const std::string& name, const ValueMap& dims = {});
    std::shared_ptr<GaugeSeries> gauge(const std::string& name, const ValueMap& dims = {});
    // Absent buckets mean the registry's defaults. Throws when the bounds are not strictly
    // increasing finite numbers, or differ from those of the existing series.
    std::shared_ptr<HistogramSeries> histogram(const std::string& name, const ValueMap& dims = {},
                                               const std::optional<std::vector<double>>& buckets = std::nullopt);
    std::shared_ptr<HyperLogLog> distinct(const std::string& name, const ValueMap& dims = {});

    // The changed series (non-zero counters, dirty gauges and sketches, histograms with
    // observations), in creation order. With reset their accumulated values start afresh;
    // without, the registry is left exactly as it was.
    MetricSnapshot snapshot(bool reset);

    // Whether a snapshot would report anything.
    bool isDirty() const;

    // The bucket check shared with the settings: "<name> must be a non-empty array" or
    // "<name> must be strictly increasing finite numbers".
    static void checkBuckets(const std::vector<double>& bounds, std::string_view name);

    const std::int64_t maxSeriesPerMetric;
    const std::int64_t maxDimensionKeys;
    const std::int64_t maxDimensionValueLength;
    const std::vector<double> defaultHistogramBuckets;
    const std::string privacySalt;

private:
    template <typename Series, typename Make>
    std::shared_ptr<Series> findOrCreate(SeriesMap<Series>& map, char kind, const std::string& name,
                                         const ValueMap& dims, Make make);

    std::function<void()> onCardinalityDropped_;
    std::shared_ptr<const Clock> clock_;
    SeriesMap<CounterSeries> counters_;
    SeriesMap<GaugeSeries> gauges_;
    SeriesMap<HistogramSeries> histograms_;
    SeriesMap<HyperLogLog> distincts_;
    std::unordered_set<std::string> rejected_;
};

}  // namespace Orvex
