/*
 * Turns caller options into checked Settings. Disabled options return early; otherwise the
 * required texts are verified, given options are laid over the defaults, and the merged values are
 * checked. Checks run in a fixed order and the first failure throws, so that order decides which
 * error a caller with several mistakes sees.
 */
#include "orvex/Settings.h"

#include "orvex/JSON.h"
#include "orvex/MetricsRegistry.h"
#include "orvex/OrvexError.h"

#include <cmath>

namespace Orvex {

namespace {

void requirePositive(std::int64_t value, const char* name) {
    if (value < 1) throw OrvexError(std::string(name) + " must be a finite number > 0");
}

// Both ends are allowed. The isfinite test is needed for NaN, which would pass the two comparisons
// since both are false for it.
void requireRange(double value, double low, double high, const char* name) {
    if (!std::isfinite(value) || value < low || value > high)
        throw OrvexError(std::string(name) + " must be a finite number in [" + JSON::number(low) + ", " +
                         JSON::number(high) + "]");
}

}  // namespace

Settings Settings::resolve(const OrvexOptions& options) {
    if (!options.enabled) {
        Settings disabled;
        // A default Settings is enabled, so the flag has to be cleared explicitly.
        disabled.enabled = false;
        return disabled;
    }

    // Holds pointers into `options`, so no text is copied. The order here is the order of names in
    // the error message.
    const std::pair<const char*, const std::optional<std::string>*> required[] = {
        {"endpoint", &options.endpoint},       {"projectKey", &options.projectKey},
        {"project", &options.project},         {"role", &options.role},
        {"appVersion", &options.appVersion},   {"environment", &options.environment},
        {"privacySalt", &options.privacySalt},
    };
    std::string missing;
    for (const auto& [name, value] : required) {
        // Only absence counts here; an empty text is present, and role and privacySalt are tested
        // for emptiness further down.
        if (value->has_value()) continue;
        if (!missing.empty()) missing += ", ";
        missing += name;
    }
    // Missing names are gathered into one error, such as "createOrvex missing required keys:
    // project, role". Past this line the required optionals can be dereferenced.
    if (!missing.empty()) throw OrvexError("createOrvex missing required keys: " + missing);

    if (options.role->empty()) throw OrvexError("role must be a non-empty string");
    if (*options.role == "*") throw OrvexError("role cannot be *");

    Settings s;
    s.enabled = true;
    s.endpoint = *options.endpoint;
    s.projectKey = *options.projectKey;
    s.project = *options.project;
    s.role = *options.role;
    s.appVersion = *options.appVersion;
    s.environment = *options.environment;
    s.privacySalt = *options.privacySalt;
    s.attributes = options.attributes;
    s.tracer = options.tracer;
    // An absent option leaves the default in place. A given value is taken as it is, so an
    // explicit 0 is copied and then refused by the checks below.
    const auto take = [](auto& field, const auto& option) {
        if (option) field = *option;
    };
    take(s.aggregateIntervalMs, options.aggregateIntervalMs);
    take(s.syncIntervalMs, options.syncIntervalMs);
    take(s.syncJitterMin, options.syncJitterMin);
    take(s.syncJitterMax, options.syncJitterMax);
    take(s.maxBufferedEvents, options.maxBufferedEvents);
    take(s.maxBufferedLogs, options.maxBufferedLogs);
    take(s.maxFrameBytes, options.maxFrameBytes);
    take(s.maxPendingFrames, options.maxPendingFrames);
    take(s.maxEnvelopeItems, options.maxEnvelopeItems);
    take(s.maxEnvelopeBytes, options.maxEnvelopeBytes);
    take(s.maxSeriesPerMetric, options.maxSeriesPerMetric);
    take(s.maxDimensionKeys, options.maxDimensionKeys);
    take(s.maxDimensionValueLength, options.maxDimensionValueLength);
    take(s.experimentStateMaxSubjects, options.experimentStateMaxSubjects);
    take(s.httpTimeoutMs, options.httpTimeoutMs);
    take(s.histogramBuckets, options.histogramBuckets);
    s.retainedPath = options.retainedPath;
    take(s.maxRetainedSeries, options.maxRetainedSeries);

    // From here on the merged values are tested, so rules that relate two settings also hold when
    // one is a default.
    if (s.privacySalt.empty()) throw OrvexError("privacySalt must be a non-empty string");
    if (s.retainedPath && s.retainedPath->empty()) throw OrvexError("retainedPath must be a non-empty string");
    requirePositive(s.aggregateIntervalMs, "aggregateIntervalMs");
    requirePositive(s.syncIntervalMs, "syncIntervalMs");
    requirePositive(s.maxBufferedEvents, "maxBufferedEvents");
    requirePositive(s.maxBufferedLogs, "maxBufferedLogs");
    requirePositive(s.maxFrameBytes, "maxFrameBytes");
    requirePositive(s.maxPendingFrames, "maxPendingFrames");
    // Values from 1 to 1023 pass requirePositive() and are stopped here.
    if (s.maxFrameBytes < 1024) throw OrvexError("maxFrameBytes must be at least 1024");
    requirePositive(s.maxEnvelopeItems, "maxEnvelopeItems");
    requirePositive(s.maxEnvelopeBytes, "maxEnvelopeBytes");
    // Equal sizes are refused too. Lowering only maxEnvelopeBytes to 524288 fails, because the
    // default maxFrameBytes is the same number.
    if (s.maxFrameBytes >= s.maxEnvelopeBytes) throw OrvexError("maxFrameBytes must be less than maxEnvelopeBytes");
    requirePositive(s.maxSeriesPerMetric, "maxSeriesPerMetric");
    requirePositive(s.maxDimensionKeys, "maxDimensionKeys");
    requirePositive(s.maxDimensionValueLength, "maxDimensionValueLength");
    requirePositive(s.experimentStateMaxSubjects, "experimentStateMaxSubjects");
    requirePositive(s.httpTimeoutMs, "httpTimeoutMs");
    requirePositive(s.maxRetainedSeries, "maxRetainedSeries");
    // The two ranges meet at 1, so the factor Scheduler::syncWaitMs() draws comes from a span that
    // includes the plain interval.
    requireRange(s.syncJitterMin, 0, 1, "syncJitterMin");
    requireRange(s.syncJitterMax, 1, 2, "syncJitterMax");
    if (s.syncJitterMin > s.syncJitterMax) throw OrvexError("syncJitterMin must be <= syncJitterMax");
    // Runs last, so any other violation is reported before a bad bucket list.
    MetricsRegistry::checkBuckets(s.histogramBuckets, "histogramBuckets");
    return s;
}

}  // namespace Orvex
