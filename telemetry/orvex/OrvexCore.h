#pragma once

#include "orvex/Clock.h"
#include "orvex/ConfigStore.h"
#include "orvex/Counter.h"
#include "orvex/Distinct.h"
#include "orvex/EventBuffer.h"
#include "orvex/ExperimentResolver.h"
#include "orvex/Frame.h"
#include "orvex/FrameBatch.h"
#include "orvex/Gauge.h"
#include "orvex/Histogram.h"
#include "orvex/InternalMetrics.h"
#include "orvex/LogBuffer.h"
#include "orvex/MetricsRegistry.h"
#include "orvex/OrvexTracer.h"
#include "orvex/RetainedMetrics.h"
#include "orvex/Settings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Orvex {

// Everything an enabled client has recorded and not yet sent, and the operations on it: handle
// wrapping, events, retention and experiment goals, configuration lookups, the collection
// window with suspend and resume, frame capture and the queue of pending frames. Has no lock:
// every call comes under the client's gate.
class OrvexCore {
public:
    OrvexCore(const Settings& settings, std::shared_ptr<const Clock> clock = Clock::system());
    OrvexCore(const OrvexCore&) = delete;
    OrvexCore& operator=(const OrvexCore&) = delete;

    // The handle for a series the registry found (or refused: nullptr). Without a tracer the
    // series itself or a no-op handle; with one, the same traced handle per series, or a new
    // traced no-op handle for a refused series.
    std::shared_ptr<Counter> wrap(std::shared_ptr<CounterSeries> series, const std::string& name, const ValueMap& dims);
    std::shared_ptr<Gauge> wrap(std::shared_ptr<GaugeSeries> series, const std::string& name, const ValueMap& dims);
    std::shared_ptr<Histogram> wrap(std::shared_ptr<HistogramSeries> series, const std::string& name,
                                    const ValueMap& dims);
    std::shared_ptr<Distinct> wrap(std::shared_ptr<HyperLogLog> series, const std::string& name, const ValueMap& dims);

    // Buffers an event (counting it when the buffer is full) and traces it with `traced`.
    // Throws for an empty name.
    void pushEvent(const std::string& name, JSONValue::Object attrs, const ValueMap& traced);

    // "retention.activity" with the salted subject, the salt's fingerprint and the channel.
    // Throws for a blank user id or a channel that is not a retention label.
    void retentionActivity(const std::string& userId, const std::optional<std::string>& channel);
    // "retention.conversion" with the salted subject, the salt's fingerprint and the goal.
    void conversion(const std::string& userId, const std::string& goal);
    // ^[a-z0-9][a-z0-9._-]{0,63}$
    static bool isRetentionLabel(std::string_view text);

    // The configuration value of `key` for the subject (given, else identified), with the
    // first matching experiment variant's override, exposing that assignment. Absent when the
    // configuration lacks the key. Throws a variant assignment error.
    std::optional<JSONValue> configGet(const std::string& key, const std::optional<std::string>& subjectId);

    // Records "experiment.goal" for the single exposed experiment whose goal metric is
    // `metric`; nothing when there is none. Throws for a missing subject, an empty metric, a
    // non-finite value, or more than one matching experiment.
    void experimentGoal(const std::string& metric, const std::optional<std::string>& subjectId,
                        std::optional<double> value);

    // Whether anything was recorded since the last capture.
    bool hasActivity() const;

    // Ends a suspension: the sleep is left out of the windows when something was recorded,
    // otherwise the window simply restarts now.
    void resume();

    // Moves everything recorded into a new frame for the current window (numbered seq + 1,
    // internal metrics merged, times shifted to the server clock) and opens the snapshot.
    Frame captureFrame();

    // Appends a split batch to the pending frames, dropping (and counting as failed) the oldest
    // beyond `maxPendingFrames`. Throws "snapshots must be completed in sequence".
    void commitSnapshot(const FrameBatch& batch);

    // One frame record per frame; the first carries the batch's drop counts.
    void traceSnapshot(const FrameBatch& batch) const;

    // The retained store's next flight as frames with the next sequence numbers; absent
    // without a store, before the clock offset is known, while a snapshot is open, or when
    // nothing is pending or a flight is already open. A split error folds the flight back.
    std::optional<FrameBatch> captureRetainedFrames();

    // The index after the last frame that fits, with `frames[start]` always taken, into an
    // envelope of `baseBytes` bytes without frames, within `maxEnvelopeItems` rows and
    // `maxEnvelopeBytes` bytes.
    std::size_t envelopeEnd(const std::vector<Frame>& frames, std::size_t start, std::int64_t baseBytes) const;

    std::int64_t now() const { return clock_->wallMs(); }

    const Settings settings;
    const std::shared_ptr<OrvexTracer> tracer;
    std::unique_ptr<MetricsRegistry> metrics;
    EventBuffer events;
    LogBuffer logs;
    std::unique_ptr<ExperimentResolver> experiments;
    std::shared_ptr<RetainedMetrics> retained;
    std::int64_t seq = 0;
    bool snapshotOpen = false;
    std::vector<Frame> pendingFrames;
    std::int64_t windowStart = 0;
    std::optional<std::int64_t> suspendedAt;
    std::optional<std::int64_t> resumedAt;
    bool suspended = false;
    std::optional<std::int64_t> clockOffsetMs;
    std::optional<std::string> subjectId;
    InternalMetrics internalMetrics;
    ConfigStore configStore;

private:
    JSONValue::Object retentionIdentity(const std::string& label, const std::string& userId) const;

    std::shared_ptr<const Clock> clock_;
    std::unordered_map<const void*, std::shared_ptr<void>> wrappers_;
};

}  // namespace Orvex
