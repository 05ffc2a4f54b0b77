#pragma once

#include "orvex/OrvexValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Orvex {

class OrvexTracer;

// What an application hands to client creation. Every field but `enabled` is optional; an
// absent one takes its default when the options are resolved into Settings, which also
// validates them.
struct OrvexOptions {
    bool enabled = true;                       // false: a client that records and sends nothing
    std::optional<std::string> endpoint;       // base address of the telemetry service
    std::optional<std::string> projectKey;     // sent with every request
    std::optional<std::string> project;        // sent in every envelope, part of the retained file name
    std::optional<std::string> role;           // the sending program's role
    std::optional<std::string> appVersion;     // the application's version
    std::optional<std::string> environment;    // deployment environment
    std::optional<ValueMap> attributes;        // client attributes sent in every envelope
    std::optional<std::string> privacySalt;    // mixed into every hash of a user value
    std::shared_ptr<OrvexTracer> tracer;       // receiver of trace records (null: none)
    std::optional<std::int64_t> aggregateIntervalMs;
    std::optional<std::int64_t> syncIntervalMs;
    std::optional<double> syncJitterMin;
    std::optional<double> syncJitterMax;
    std::optional<std::int64_t> maxBufferedEvents;
    std::optional<std::int64_t> maxBufferedLogs;
    std::optional<std::int64_t> maxFrameBytes;
    std::optional<std::int64_t> maxPendingFrames;
    std::optional<std::int64_t> maxEnvelopeItems;
    std::optional<std::int64_t> maxEnvelopeBytes;
    std::optional<std::int64_t> maxSeriesPerMetric;
    std::optional<std::int64_t> maxDimensionKeys;
    std::optional<std::int64_t> maxDimensionValueLength;  // in UTF-16 code units
    std::optional<std::int64_t> experimentStateMaxSubjects;
    std::optional<std::int64_t> httpTimeoutMs;
    std::optional<std::vector<double>> histogramBuckets;
    std::optional<std::string> retainedPath;
    std::optional<std::int64_t> maxRetainedSeries;

    // The common case: the eight identity fields, every other field absent.
    static OrvexOptions with(bool enabled, std::optional<std::string> endpoint, std::optional<std::string> projectKey,
                             std::optional<std::string> project, std::optional<std::string> role,
                             std::optional<std::string> appVersion, std::optional<std::string> environment,
                             std::optional<std::string> privacySalt) {
        OrvexOptions options;
        options.enabled = enabled;
        options.endpoint = std::move(endpoint);
        options.projectKey = std::move(projectKey);
        options.project = std::move(project);
        options.role = std::move(role);
        options.appVersion = std::move(appVersion);
        options.environment = std::move(environment);
        options.privacySalt = std::move(privacySalt);
        return options;
    }
};

}  // namespace Orvex
