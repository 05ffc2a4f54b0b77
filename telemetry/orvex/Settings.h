#pragma once

#include "orvex/OrvexOptions.h"
#include "orvex/SdkDefaults.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Orvex {

// Resolved and validated options: the only configuration the rest of the library reads.
// `Settings()` are the defaults: enabled, empty texts, no attributes, tracer or retained path.
struct Settings {
    bool enabled = true;
    std::string endpoint;
    std::string projectKey;
    std::string project;
    std::string role;
    std::string appVersion;
    std::string environment;
    std::optional<ValueMap> attributes;
    std::string privacySalt;
    std::shared_ptr<OrvexTracer> tracer;
    std::int64_t aggregateIntervalMs = SdkDefaults::aggregateIntervalMs;
    std::int64_t syncIntervalMs = SdkDefaults::syncIntervalMs;
    double syncJitterMin = SdkDefaults::syncJitterMin;
    double syncJitterMax = SdkDefaults::syncJitterMax;
    std::int64_t maxBufferedEvents = SdkDefaults::maxBufferedEvents;
    std::int64_t maxBufferedLogs = SdkDefaults::maxBufferedLogs;
    std::int64_t maxFrameBytes = SdkDefaults::maxFrameBytes;
    std::int64_t maxPendingFrames = SdkDefaults::maxPendingFrames;
    std::int64_t maxEnvelopeItems = SdkDefaults::maxEnvelopeItems;
    std::int64_t maxEnvelopeBytes = SdkDefaults::maxEnvelopeBytes;
    std::int64_t maxSeriesPerMetric = SdkDefaults::maxSeriesPerMetric;
    std::int64_t maxDimensionKeys = SdkDefaults::maxDimensionKeys;
    std::int64_t maxDimensionValueLength = SdkDefaults::maxDimensionValueLength;
    std::int64_t experimentStateMaxSubjects = SdkDefaults::experimentStateMaxSubjects;
    std::int64_t httpTimeoutMs = SdkDefaults::httpTimeoutMs;
    std::vector<double> histogramBuckets = SdkDefaults::histogramBuckets;
    std::optional<std::string> retainedPath;  // still absent after resolving when not given
    std::int64_t maxRetainedSeries = SdkDefaults::maxRetainedSeries;

    // Options to settings: a disabled set of options resolves at once to the defaults with
    // enabled false, whatever else it holds. Otherwise the seven identity texts are required,
    // every value is checked, and the first violation is thrown as OrvexError naming it.
    static Settings resolve(const OrvexOptions& options);
};

}  // namespace Orvex
