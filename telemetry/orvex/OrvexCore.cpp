/*
 * Gathers what a client records and turns it into numbered frames ready to send. Handles and
 * events fill the registry and buffers, captureFrame drains them into one frame, and
 * commitSnapshot queues the frames split from it. Frames of the retained store bypass that queue
 * but draw on the same seq counter, so snapshotOpen keeps the two from claiming the same numbers.
 * Drops are counted in internalMetrics and travel in the next captured frame.
 */
#include "orvex/OrvexCore.h"

#include "orvex/Experiments.h"
#include "orvex/FrameBuilder.h"
#include "orvex/Hash.h"
#include "orvex/NoopCounter.h"
#include "orvex/NoopDistinct.h"
#include "orvex/NoopGauge.h"
#include "orvex/NoopHistogram.h"
#include "orvex/OrvexError.h"
#include "orvex/TracedCounter.h"
#include "orvex/TracedDistinct.h"
#include "orvex/TracedGauge.h"
#include "orvex/TracedHistogram.h"
#include "orvex/Utf8.h"

#include <cmath>

namespace Orvex {

namespace {

// The attributes that are texts, numbers or Booleans, for a trace record.
ValueMap scalars(const JSONValue::Object& attrs) {
    // Arrays, objects and nulls match no branch and are left out, so the "experiments" array of an
    // experiment goal never shows up in its trace record.
    ValueMap out;
    for (const auto& [key, value] : attrs) {
        if (const auto* s = value.asString()) out.emplace(key, *s);
        else if (const auto* n = value.asNumber()) out.emplace(key, *n);
        else if (const auto* b = value.asBool()) out.emplace(key, *b);
    }
    return out;
}

// An empty text counts as blank because the loop never runs. Utf8::next moves i past the character
// it reads, which is why the loop header has no step.
bool isBlank(const std::string& text) {
    // Leading and trailing white space and line breaks (Unicode White_Space) do not count.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = Utf8::next(text, i);
        const bool space = c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
                           c == 0x205F || c == 0x3000;
        if (!space) return false;
    }
    return true;
}

// The map holds shared_ptr<void> so that one map serves all four kinds of series. A stored pointer
// must be cast back to Traced, the type it was created as, and only then converted to Handle.
template <typename Traced, typename Noop, typename Handle, typename Series>
std::shared_ptr<Handle> wrapSeries(const std::shared_ptr<OrvexTracer>& tracer,
                                   std::unordered_map<const void*, std::shared_ptr<void>>& wrappers,
                                   std::shared_ptr<Series> series, const std::string& name, const ValueMap& dims) {
    if (!tracer) {
        if (series) return series;
        return std::make_shared<Noop>();
    }
    // Refused series are not cached: they all share the null key, so a second refused name would
    // get the first one's handle, perhaps of another kind.
    if (!series) return std::make_shared<Traced>(std::make_shared<Noop>(), tracer, name, dims, true);
    auto& cached = wrappers[series.get()];
    if (!cached) cached = std::make_shared<Traced>(series, tracer, name, dims, false);
    return std::static_pointer_cast<Traced>(cached);
}

}  // namespace

// Members are initialised in declaration order, which puts clock_ after events and logs, so the
// clock is moved only once both buffers have their copy. The body must use clock_, as the
// parameter is empty by then.
OrvexCore::OrvexCore(const Settings& s, std::shared_ptr<const Clock> clock)
    : settings(s),
      tracer(s.tracer),
      events(s.maxBufferedEvents, clock),
      logs(s.maxBufferedLogs, clock),
      clock_(std::move(clock)) {
    windowStart = clock_->wallMs();
    // The callbacks live inside objects this core owns, so they never outlive it.
    metrics = MetricsRegistry::fromSettings(settings, [this] { internalMetrics.cardinalityDropped += 1; }, clock_);
    experiments = std::make_unique<ExperimentResolver>(
        settings.privacySalt, settings.experimentStateMaxSubjects, [this](const JSONValue::Object& attrs) {
            // An OrvexError from recording the exposure stops here, so the code that triggered the
            // exposure carries on.
            try {
                pushEvent("experiment.exposure", attrs, scalars(attrs));
            } catch (const OrvexError&) {
            }
        });
    // Without a path retained stays null, and captureRetainedFrames then yields nothing.
    if (settings.retainedPath) {
        retained = std::make_shared<RetainedMetrics>(settings, *settings.retainedPath,
                                                     [this] { internalMetrics.cardinalityDropped += 1; }, clock_);
    }
}

std::shared_ptr<Counter> OrvexCore::wrap(std::shared_ptr<CounterSeries> series, const std::string& name,
                                         const ValueMap& dims) {
    return wrapSeries<TracedCounter, NoopCounter, Counter>(tracer, wrappers_, std::move(series), name, dims);
}

std::shared_ptr<Gauge> OrvexCore::wrap(std::shared_ptr<GaugeSeries> series, const std::string& name,
                                       const ValueMap& dims) {
    return wrapSeries<TracedGauge, NoopGauge, Gauge>(tracer, wrappers_, std::move(series), name, dims);
}

std::shared_ptr<Histogram> OrvexCore::wrap(std::shared_ptr<HistogramSeries> series, const std::string& name,
                                           const ValueMap& dims) {
    return wrapSeries<TracedHistogram, NoopHistogram, Histogram>(tracer, wrappers_, std::move(series), name, dims);
}

std::shared_ptr<Distinct> OrvexCore::wrap(std::shared_ptr<HyperLogLog> series, const std::string& name,
                                          const ValueMap& dims) {
    return wrapSeries<TracedDistinct, NoopDistinct, Distinct>(tracer, wrappers_, std::move(series), name, dims);
}

// The traced values come separately because attrs is moved into the buffer before the tracer runs.
// If push throws, the event is neither counted as dropped nor traced.
void OrvexCore::pushEvent(const std::string& name, JSONValue::Object attrs, const ValueMap& traced) {
    const bool stored = events.push(name, std::move(attrs));
    if (!stored) internalMetrics.eventsDropped += 1;
    if (tracer) tracer->event({name, traced, !stored});
}

// The label serves only the error text. The raw user id never enters the attributes, and "salt"
// hashes a fixed text, so it is the same for every user under one salt.
JSONValue::Object OrvexCore::retentionIdentity(const std::string& label, const std::string& userId) const {
    if (isBlank(userId)) throw OrvexError(label + " requires a non-empty userId");
    return JSONValue::Object{
        {"subject", Hash::subjectHash(settings.privacySalt, userId)},
        {"salt", Hash::subjectHash(settings.privacySalt, "orvex.retention.identity")},
    };
}

bool OrvexCore::isRetentionLabel(std::string_view text) {
    // The limit of 64 is one first character plus up to 63 more. Refusing the empty text first is
    // what makes text[0] and substr(1) valid below.
    if (text.empty() || text.size() > 64) return false;
    const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lowerOrDigit(text[0])) return false;
    for (char c : text.substr(1))
        if (!lowerOrDigit(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

void OrvexCore::retentionActivity(const std::string& userId, const std::optional<std::string>& channel) {
    JSONValue::Object attrs = retentionIdentity("retentionActivity", userId);
    if (channel) {
        if (!isRetentionLabel(*channel))
            throw OrvexError("retentionActivity channel must match ^[a-z0-9][a-z0-9._-]{0,63}$");
        attrs.emplace("channel", *channel);
    }
    // Taken in a statement of its own: inside the pushEvent call, the move of attrs could happen
    // before scalars reads it.
    const ValueMap traced = scalars(attrs);
    pushEvent("retention.activity", std::move(attrs), traced);
}

void OrvexCore::conversion(const std::string& userId, const std::string& goal) {
    JSONValue::Object attrs = retentionIdentity("conversion", userId);
    // Unlike the optional channel of retentionActivity, the goal is required, and an empty one
    // fails the label test.
    if (!isRetentionLabel(goal)) throw OrvexError("conversion goal must match ^[a-z0-9][a-z0-9._-]{0,63}$");
    attrs.emplace("goal", goal);
    const ValueMap traced = scalars(attrs);
    pushEvent("retention.conversion", std::move(attrs), traced);
}

std::optional<JSONValue> OrvexCore::configGet(const std::string& key, const std::optional<std::string>& subject) {
    // The base configuration decides whether a key exists, so an experiment can override a value
    // but cannot introduce a key.
    auto base = configStore.values.find(key);
    if (base == configStore.values.end()) return std::nullopt;
    const std::optional<std::string> who = subject ? subject : subjectId;
    if (!who) return base->second;
    auto listed = configStore.experimentsByKey.find(key);
    if (listed == configStore.experimentsByKey.end()) return base->second;
    // Definitions are tried in their listed order. If the first assigns no variant and the second
    // assigns one without this key, the third can still supply the value, and only the third is
    // recorded and exposed.
    for (const auto& definition : listed->second) {
        const auto variant = Experiments::assignVariant(definition, *who);
        if (!variant) continue;
        auto value = variant->values.find(key);
        if (value == variant->values.end()) continue;
        auto assignment = experiments->recordAssignment(*who, definition, variant->key);
        experiments->expose(*assignment, *who);
        return value->second;
    }
    return base->second;
}

void OrvexCore::experimentGoal(const std::string& metric, const std::optional<std::string>& subject,
                               std::optional<double> value) {
    const std::optional<std::string> who = subject ? subject : subjectId;
    if (!who) throw OrvexError("experiment.goal requires subjectId");
    if (metric.empty()) throw OrvexError("experiment.goal requires a metric name");
    if (value && !std::isfinite(*value)) throw OrvexError("experiment.goal value must be a finite number");
    std::shared_ptr<ExperimentAssignment> match;
    // The scan goes on after a match in order to detect a second one, and that error is thrown
    // before anything is recorded.
    for (const auto& assignment : experiments->assignments(*who)) {
        if (!assignment->exposed || assignment->goalMetric != metric) continue;
        if (match) throw OrvexError("goal metric " + metric + " matches multiple exposed experiments");
        match = assignment;
    }
    if (!match) return;
    JSONValue::Object attrs{
        {"metric", metric},
        {"subject", Hash::subjectHash(settings.privacySalt, *who)},
        {"experiments", JSONValue::Array{JSONValue::Object{{"experiment", match->experiment}, {"variant", match->variant}}}},
    };
    if (value) attrs.emplace("value", *value);
    const ValueMap traced = scalars(attrs);
    pushEvent("experiment.goal", std::move(attrs), traced);
}

// The counters tested are those captureFrame resets to zero, so a mere drop or a sent frame also
// counts as activity. eventsBuffered and logsBuffered are missing because they are only filled in
// during a capture.
bool OrvexCore::hasActivity() const {
    const InternalMetrics& m = internalMetrics;
    return metrics->isDirty() || !events.buffer.empty() || !logs.buffer.empty() || m.eventsDropped != 0 ||
           m.logsDropped != 0 || m.cardinalityDropped != 0 || m.framesSent != 0 || m.framesFailed != 0 ||
           m.bytesUncompressed != 0 || m.bytesCompressed != 0;
}

void OrvexCore::resume() {
    if (!suspended) return;
    suspended = false;
    const std::int64_t nowMs = clock_->wallMs();
    // With a window start of 1000, a suspension at 4000 and a resume at 9000, pending activity
    // makes the next frame cover 1000 to 4000 and the following window start at 9000. Without
    // activity the window simply starts at 9000.
    if (suspendedAt && hasActivity()) {
        resumedAt = nowMs;
    } else {
        windowStart = nowMs;
        suspendedAt.reset();
    }
}

Frame OrvexCore::captureFrame() {
    const std::int64_t nowMs = clock_->wallMs();
    Frame frame;
    frame.to = suspendedAt ? *suspendedAt : nowMs;
    frame.from = windowStart;
    windowStart = resumedAt ? *resumedAt : frame.to;
    suspendedAt.reset();
    resumedAt.reset();
    // The buffer sizes must be read before take() empties the buffers.
    internalMetrics.eventsBuffered = static_cast<double>(events.buffer.size());
    internalMetrics.logsBuffered = static_cast<double>(logs.buffer.size());
    // The number is only provisional: seq itself advances in commitSnapshot, once the frame has
    // been split.
    frame.seq = seq + 1;
    MetricSnapshot snapshot = metrics->snapshot(true);
    frame.counters = std::move(snapshot.counters);
    frame.gauges = std::move(snapshot.gauges);
    frame.histograms = std::move(snapshot.histograms);
    frame.distincts = std::move(snapshot.distincts);
    frame.events = events.take();
    frame.logs = logs.take();
    // Copied before the reset, so this frame reports the counts so far and the next one starts
    // from zero.
    const InternalMetrics internal = internalMetrics;
    internalMetrics.eventsDropped = 0;
    internalMetrics.logsDropped = 0;
    internalMetrics.cardinalityDropped = 0;
    internalMetrics.framesSent = 0;
    internalMetrics.framesFailed = 0;
    internalMetrics.bytesUncompressed = 0;
    internalMetrics.bytesCompressed = 0;
    FrameBuilder::mergeInternal(frame, internal, nowMs);
    // Until the server offset is known the frame keeps local time.
    FrameBuilder::shiftTime(frame, clockOffsetMs.value_or(0));
    // Holds back captureRetainedFrames, which would otherwise take the number this frame already
    // carries, until commitSnapshot clears the flag.
    snapshotOpen = true;
    return frame;
}

void OrvexCore::commitSnapshot(const FrameBatch& batch) {
    // A batch out of sequence is refused before any state changes, so the snapshot stays open.
    if (batch.frames.empty() || batch.frames.front().seq != seq + 1)
        throw OrvexError("snapshots must be completed in sequence");
    snapshotOpen = false;
    seq = batch.frames.back().seq;
    const auto max = static_cast<std::size_t>(settings.maxPendingFrames);
    // With a limit of 10, 8 pending frames and a batch of 5, the overflow is 3: the 3 oldest go
    // and 10 remain. A batch of 12 gives 10: all 8 pending frames go and the batch loses its first
    // 2. Signed arithmetic lets the result be negative when there is room.
    const std::int64_t overflow = static_cast<std::int64_t>(pendingFrames.size() + batch.frames.size()) -
                                  settings.maxPendingFrames;
    if (overflow > 0) {
        const auto removed = std::min(static_cast<std::size_t>(overflow), pendingFrames.size());
        pendingFrames.erase(pendingFrames.begin(), pendingFrames.begin() + static_cast<std::ptrdiff_t>(removed));
        internalMetrics.framesFailed += static_cast<double>(overflow);
    }
    const std::size_t skip = batch.frames.size() > max ? batch.frames.size() - max : 0;
    pendingFrames.insert(pendingFrames.end(), batch.frames.begin() + static_cast<std::ptrdiff_t>(skip), batch.frames.end());
}

void OrvexCore::traceSnapshot(const FrameBatch& batch) const {
    if (!tracer) return;
    bool first = true;
    for (const auto& f : batch.frames) {
        FrameRecord record{f.seq,
                           f.from,
                           f.to,
                           static_cast<std::int64_t>(f.counters.size()),
                           static_cast<std::int64_t>(f.gauges.size()),
                           static_cast<std::int64_t>(f.histograms.size()),
                           static_cast<std::int64_t>(f.distincts.size()),
                           static_cast<std::int64_t>(f.events.size()),
                           static_cast<std::int64_t>(f.logs.size()),
                           0,
                           0,
                           0};
        // The drop counts belong to the whole batch, so adding up its records counts them once.
        if (first) {
            record.droppedLogs = batch.droppedLogs;
            record.droppedEvents = batch.droppedEvents;
            record.droppedRows = batch.droppedTotal();
        }
        first = false;
        tracer->frame(record);
    }
}

std::optional<FrameBatch> OrvexCore::captureRetainedFrames() {
    if (!retained || !clockOffsetMs || snapshotOpen) return std::nullopt;
    const auto flight = retained->beginFlight();
    if (!flight) return std::nullopt;
    // Already on the server clock, so this frame does not go through shiftTime.
    const std::int64_t time = clock_->wallMs() + *clockOffsetMs;
    Frame frame;
    frame.seq = seq + 1;
    frame.from = time;
    frame.to = time;
    frame.counters = flight->counters;
    frame.distincts = flight->distincts;
    FrameBatch batch;
    try {
        batch = FrameBuilder::split(frame, settings.maxFrameBytes, settings.maxEnvelopeItems);
    } catch (const OrvexError&) {
        // A failure to restore is swallowed so that the closing throw still passes on the split
        // error. The flight is closed and the store saved either way.
        try {
            retained->restore(*flight);
        } catch (const OrvexError&) {
        }
        retained->flight.reset();
        retained->save();
        throw;
    }
    // These frames go straight to the caller rather than through commitSnapshot, so their numbers
    // are claimed here.
    seq = batch.frames.back().seq;
    return batch;
}

std::size_t OrvexCore::envelopeEnd(const std::vector<Frame>& frames, std::size_t start, std::int64_t baseBytes) const {
    std::int64_t bytes = baseBytes;
    std::int64_t rows = 0;
    std::size_t i = start;
    while (i < frames.size()) {
        bytes += frames[i].wireBytes;
        rows += frames[i].rowCount();
        // The first frame skips the limits, so an oversized one still moves the caller forward.
        // Each later frame costs one extra byte as separator: with 100 base bytes and a limit of
        // 1000, frames of 400 and 499 bytes make exactly 1000 and both fit, if the rows do too.
        if (i > start) {
            bytes += 1;
            if (rows > settings.maxEnvelopeItems || bytes > settings.maxEnvelopeBytes) return i;
        }
        ++i;
    }
    return i;
}

}  // namespace Orvex
