// The sync half of the client: one bounded run, the envelopes it posts and what the service's
// answer changes.
#include "orvex/OrvexClient.h"

#include "orvex/ExperimentDefinition.h"
#include "orvex/Gzip.h"
#include "orvex/JSON.h"
#include "orvex/Race.h"

#include <cmath>
#include <limits>

namespace Orvex {

namespace {

// A JSON number as a whole int64 (truncated), when it is finite and in range.
std::optional<std::int64_t> wholeNumber(const JSONValue* value) {
    // The outer pointer covers a missing member and the inner test a member of another kind, so
    // callers can pass the result of `member()` unchecked.
    if (!value || !value->asNumber()) return std::nullopt;
    const double truncated = std::trunc(*value->asNumber());
    // The upper bound is exclusive because 2^63 itself does not fit an int64, while -2^63 does.
    // The negated form also turns away NaN, for which both comparisons are false. Thus 3.9 gives 3
    // and -3.9 gives -3.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

}  // namespace

void OrvexClient::runBoundedSync(SyncFlags flags) {
    // One deadline is shared by every post of the run, so later envelopes get only what earlier
    // ones left. With a time-out of 10000 ms and a monotonic reading of 50000, all posts must
    // finish by 60000.
    const double deadline = environment_.clock->monotonicMs() + static_cast<double>(settings_.httpTimeoutMs);
    {
        std::lock_guard lifecycle(lifecycleGate_);
        // A stopped client still lets a flush through; other syncs end here.
        if (stopped_ && !flags.flush) return;
    }
    try {
        syncOnce(flags, deadline);
    } catch (const std::exception&) {
        // Failures of a post are caught and counted in `postEnvelope`, so what arrives here was
        // thrown around the posts and counts as one failure.
        std::lock_guard guard(*gate_);
        core_->internalMetrics.framesFailed += 1;
    }
}

// Makes one pass, or two when the clock offset is unknown: the first post may be empty and serves
// to learn the offset from the answer, the second carries the frames.
void OrvexClient::syncOnce(SyncFlags flags, double deadline) {
    bool offsetAbsent;
    {
        std::lock_guard guard(*gate_);
        offsetAbsent = !core_->clockOffsetMs.has_value();
    }
    const bool sent = sendPending(flags, flags.bootstrap || flags.flush || offsetAbsent, deadline);
    // A sync that is neither bootstrap nor flush stops after learning the offset; its frames wait
    // for a later run.
    if (sent && offsetAbsent && (flags.bootstrap || flags.flush)) {
        bool known;
        {
            std::lock_guard guard(*gate_);
            // A successful post does not prove the offset is known: an empty answer body counts as
            // sent but sets nothing.
            known = core_->clockOffsetMs.has_value();
        }
        // Only now can frames be captured: this pass carries the data of a bootstrap or flush.
        if (known) sendPending(flags, false, deadline);
    }
}

bool OrvexClient::sendPending(SyncFlags flags, bool sendEmpty, double deadline) {
    const std::string phase = flags.phase();
    if (flags.bootstrap || flags.flush) {
        // Bootstrap and flush ask for a new snapshot so that the latest values are included; other
        // syncs only wait for one already queued.
        enqueueSnapshot().wait();
    } else {
        std::optional<Task> snapshot;
        {
            std::lock_guard queue(queueGate_);
            snapshot = snapshotTail_;
        }
        // The wait happens outside `queueGate_`, so other threads can keep queueing meanwhile.
        if (snapshot) snapshot->wait();
    }
    std::vector<Frame> frames;
    {
        std::lock_guard guard(*gate_);
        // The swap takes ownership of all pending frames at once; frames added from here on belong
        // to the next pass.
        frames.swap(core_->pendingFrames);
    }
    if (frames.empty() && !sendEmpty) return sendRetained(phase, deadline);
    std::size_t start = 0;
    // The body runs at least once, which is how an empty envelope gets posted. Progress relies on
    // `envelopeEnd` moving past `start` while frames remain.
    do {
        const PostOutcome outcome = postEnvelope(phase, frames, start, deadline);
        if (!outcome.ok) return false;  // what was not accepted is dropped (counted by the post)
        start = outcome.end;
    } while (start < frames.size());
    return sendRetained(phase, deadline);
}

// Unlike pending frames, retained values survive a failed delivery. The captured batch stays in
// `flight` until the outcome decides whether it is restored or let go.
bool OrvexClient::sendRetained(const std::string& phase, double deadline) {
    std::optional<FrameBatch> batch;
    {
        std::lock_guard guard(*gate_);
        batch = core_->captureRetainedFrames();
    }
    if (!batch) return true;
    core_->traceSnapshot(*batch);
    std::size_t start = 0;
    PostOutcome outcome;
    do {
        outcome = postEnvelope(phase, batch->frames, start, deadline);
        if (!outcome.ok) break;
        start = outcome.end;
    } while (start < batch->frames.size());

    std::lock_guard guard(*gate_);
    auto& retained = *core_->retained;
    // These statuses mean the service rejected the request itself, so the values are not put back.
    // A 503, or a time-out with no status, restores them.
    const bool refused = outcome.status && (*outcome.status == 400 || *outcome.status == 413 || *outcome.status == 415);
    if (!outcome.ok && !refused && retained.flight) {
        // Not delivered and not refused: the values go back into pending for a later sync.
        try {
            retained.restore(*retained.flight);
        } catch (const OrvexError&) {
        }
    }
    // The flight ends whatever the outcome, and saving comes after that so it sees the settled
    // state.
    retained.flight.reset();
    retained.save();
    return outcome.ok;
}

// Takes `gate_` itself, so the caller must not hold it: the mutex is not recursive. The empty
// `frames` array lets the caller measure the wrapper before filling it.
JSONValue::Object OrvexClient::buildEnvelope() {
    std::lock_guard guard(*gate_);
    JSONValue::Object envelope{
        {"protocol", 1},
        {"project", settings_.project},
        {"sdk", JSONValue::Object{{"name", sdk.name}, {"version", sdk.version}}},
        {"client", JSONValue::Object{{"instanceId", instanceId},
                                     {"sessionId", sessionId},
                                     {"role", settings_.role},
                                     {"appVersion", settings_.appVersion},
                                     {"environment", settings_.environment},
                                     {"platform", sdk.platform},
                                     {"os", sdk.os},
                                     {"attributes", attributes_}}},
        {"configVersion", core_->configStore.version},
        {"frames", JSONValue::Array{}},
    };
    if (configContext_) envelope.emplace("configContext", *configContext_);
    return envelope;
}

OrvexClient::PostOutcome OrvexClient::postEnvelope(const std::string& phase, const std::vector<Frame>& frames,
                                                   std::size_t start, double deadline) {
    const Clock& clock = *environment_.clock;
    const double began = clock.monotonicMs();
    // A failure is charged for everything from `start`, since the callers give up the rest of the
    // batch. If 4 of 10 frames were sent and the next post fails, 6 are counted; a failed empty
    // post counts as 1.
    const std::size_t remaining = frames.size() - start;
    std::size_t end = start;
    // Tells the trace whether an envelope was already chosen; until then `end` equals `start` and
    // the remaining count is reported instead.
    bool cut = false;
    std::int64_t bodyBytes = 0, compressedBytes = 0;

    const auto fail = [&](std::optional<std::int64_t> status) {
        const double ms = clock.monotonicMs() - began;
        {
            std::lock_guard guard(*gate_);
            core_->internalMetrics.lastSyncMs = ms;
            core_->internalMetrics.framesFailed += static_cast<double>(std::max<std::size_t>(1, remaining));
        }
        if (core_->tracer) {
            const auto count = static_cast<std::int64_t>(cut ? end - start : remaining);
            core_->tracer->sync({phase, count, bodyBytes, compressedBytes, ms, false, status, std::nullopt, false});
        }
        return PostOutcome{false, start, status};
    };

    try {
        if (deadline <= clock.monotonicMs()) throw OrvexError("sync timed out");
        if (!transport_) throw OrvexError("sync transport is missing");
        JSONValue::Object envelope = buildEnvelope();
        // Measured with no frames, so `envelopeEnd` knows how much size is already used.
        const auto baseBytes = static_cast<std::int64_t>(JSON::byteCount(envelope));
        {
            std::lock_guard guard(*gate_);
            end = core_->envelopeEnd(frames, start, baseBytes);
        }
        cut = true;
        JSONValue::Array wireFrames;
        wireFrames.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) wireFrames.push_back(frames[i].wire());
        envelope["frames"] = std::move(wireFrames);
        const std::string body = JSON::encode(envelope);
        // Shared ownership lets the posting lambda keep the body alive for as long as a copy of it
        // exists.
        auto compressed = std::make_shared<const std::vector<std::uint8_t>>(Gzip::compress(body));
        bodyBytes = static_cast<std::int64_t>(body.size());
        compressedBytes = static_cast<std::int64_t>(compressed->size());
        {
            std::lock_guard guard(*gate_);
            core_->internalMetrics.bytesUncompressed += static_cast<double>(bodyBytes);
            core_->internalMetrics.bytesCompressed += static_cast<double>(compressedBytes);
        }
        // Encoding and compressing take time too, so the deadline is checked again before the
        // network is used.
        if (deadline <= clock.monotonicMs()) throw OrvexError("sync timed out");

        // Wall time is used only to compare with the server's clock; durations and deadlines use
        // the monotonic clock, which does not jump.
        const std::int64_t sentAt = clock.wallMs();
        auto transport = transport_;
        const SyncResult result = withDeadline<SyncResult>(
            deadline, clock, [transport, compressed](const CancelFlag& cancel) { return transport->post(*compressed, cancel); });
        const std::int64_t receivedAt = clock.wallMs();

        if (!result.ok) {
            const double ms = clock.monotonicMs() - began;
            {
                std::lock_guard guard(*gate_);
                core_->internalMetrics.lastSyncMs = ms;
                core_->internalMetrics.framesFailed += static_cast<double>(std::max<std::size_t>(1, remaining));
            }
            if (core_->tracer)
                core_->tracer->sync({phase, static_cast<std::int64_t>(end - start), bodyBytes, compressedBytes, ms, false,
                                     result.status, std::nullopt, false});
            return PostOutcome{false, start, result.status};
        }

        bool applied;
        std::int64_t version;
        double ms;
        {
            std::lock_guard guard(*gate_);
            // If this throws, the guard is released during unwinding, before `fail` locks the same
            // mutex. A false result still leaves the post successful and shows only in the trace.
            applied = applyResponse(result.text, sentAt, receivedAt);
            ms = clock.monotonicMs() - began;
            core_->internalMetrics.lastSyncMs = ms;
            core_->internalMetrics.framesSent += static_cast<double>(end - start);
            version = core_->configStore.version;
        }
        if (core_->tracer)
            core_->tracer->sync({phase, static_cast<std::int64_t>(end - start), bodyBytes, compressedBytes, ms, true,
                                 result.status, version, applied});
        return PostOutcome{true, end, result.status};
    } catch (const std::exception&) {
        return fail(std::nullopt);
    }
}

// Must be called with `gate_` held. The clock offset is stored before the configuration is looked
// at, so an answer without `config` still updates it while returning false.
bool OrvexClient::applyResponse(const std::optional<std::string>& text, std::int64_t sentAt, std::int64_t receivedAt) {
    if (!text || text->empty()) return false;
    const auto parsed = JSON::parse(*text);
    if (!parsed || !parsed->asObject()) return false;
    const JSONValue* ok = parsed->member("ok");
    if (!ok || !ok->asBool() || !*ok->asBool()) return false;

    // A server time outside the 64-bit range is refused like a missing one.
    const auto serverTime = wholeNumber(parsed->member("serverTime"));
    if (!serverTime) throw OrvexError("sync response is missing serverTime");
    // Halving before adding avoids overflow, and the last term restores the lost halves. For 1001
    // and 1003 it is 500 + 501 + 1 = 1002; a server time of 5000 then gives an offset of 3998.
    const std::int64_t midpoint = sentAt / 2 + receivedAt / 2 + (sentAt % 2 + receivedAt % 2) / 2;
    std::int64_t offset;
    if (__builtin_sub_overflow(*serverTime, midpoint, &offset)) throw OrvexError("sync response is missing serverTime");
    core_->clockOffsetMs = offset;

    const JSONValue* versionValue = parsed->member("configVersion");
    if (versionValue && versionValue->asNumber()) core_->internalMetrics.configVersion = *versionValue->asNumber();

    const JSONValue* config = parsed->member("config");
    if (!config || !config->asObject()) return false;
    const auto version = wholeNumber(versionValue);
    if (!version) return false;

    std::vector<ExperimentDefinition> experiments;
    if (const JSONValue* list = config->member("experiments"); list && list->asArray()) {
        for (const auto& element : *list->asArray())
            if (const auto* object = element.asObject()) experiments.push_back(ExperimentDefinition::fromWire(*object));
    }
    JSONValue::Object values;
    if (const JSONValue* v = config->member("values"); v && v->asObject()) values = *v->asObject();

    // The store comes first because `experiments` is fed from it; the local list has been moved
    // away by then.
    core_->configStore.applySnapshot(*version, std::move(values), std::move(experiments));
    core_->experiments->applySnapshot(core_->configStore.experiments);
    core_->internalMetrics.configVersion = static_cast<double>(*version);
    const JSONValue* context = parsed->member("configContext");
    // The value is sent back in the next envelope; an answer that applies a configuration without
    // one clears it.
    if (context && context->asString()) configContext_ = *context->asString();
    else configContext_.reset();
    return true;
}

}  // namespace Orvex
