/*
 * Puts metric handles, event recording and background syncing behind one client, which does
 * nothing when core_ is null. Recording calls lock gate_, work on core_ and swallow OrvexError, so
 * bad input costs one recording and not the caller's flow. Syncs and snapshots run as detached
 * tasks in two separate chains, each task first waiting for its predecessor. gate_ guards the
 * core, queueGate_ the chains and lifecycleGate_ the stop state; where the last two are nested,
 * lifecycleGate_ comes first. stop ends without a final sync, while shutdown waits for the queued
 * one and then flushes.
 */
#include "orvex/OrvexClient.h"

#include "orvex/Dimensions.h"
#include "orvex/FrameBuilder.h"
#include "orvex/Ids.h"
#include "orvex/LockedCounter.h"
#include "orvex/LockedDistinct.h"
#include "orvex/LockedGauge.h"
#include "orvex/LockedHistogram.h"
#include "orvex/NoopCounter.h"
#include "orvex/NoopDistinct.h"
#include "orvex/NoopGauge.h"
#include "orvex/NoopHistogram.h"
#include "orvex/Scheduler.h"
#include "orvex/URLSessionTransport.h"

#include <unistd.h>

#include <cmath>
#include <fstream>

namespace Orvex {

namespace {

// Resident memory of this process in bytes, from /proc/self/statm; 0 when unavailable.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    // Both fields count pages, and the first is read only to reach the second: 500 resident pages
    // of 4096 bytes give 2,048,000.
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<double>(resident) * static_cast<double>(page) : 0;
}

}  // namespace

// Throws at the first empty key or non-finite number. The constructor lets the error reach its
// caller, whereas setAttributes catches it and keeps the old set. event does not pass through
// here, so its attributes may still hold a NaN.
JSONValue::Object OrvexClient::validateAttributes(const ValueMap& attrs) {
    for (const auto& [key, value] : attrs) {
        if (key.empty()) throw OrvexError("attributes keys must be non-empty strings");
        if (const auto* n = value.asNumber(); n && !std::isfinite(*n))
            throw OrvexError("attributes values must be finite numbers");
    }
    return jsonObject(attrs);
}

// Members are initialized in declaration order, so both ids must be declared before environment_:
// they read the clock and random source from the parameter that environment_ is moved from. A
// disabled client returns early with core_ null, the state the other methods test for.
OrvexClient::OrvexClient(Settings settings, std::shared_ptr<SyncTransport> transport,
                         std::function<double()> readRssBytes, OrvexEnvironment environment)
    : instanceId(Ids::ulid(environment.clock->wallMs(), *environment.random)),
      sessionId(Ids::ulid(environment.clock->wallMs(), *environment.random)),
      settings_(std::move(settings)),
      transport_(std::move(transport)),
      readRssBytes_(std::move(readRssBytes)),
      environment_(std::move(environment)) {
    if (!settings_.enabled) return;
    attributes_ = validateAttributes(settings_.attributes.value_or(ValueMap{}));
    core_ = std::make_unique<OrvexCore>(settings_, environment_.clock);
}

std::shared_ptr<OrvexClient> OrvexClient::create(const OrvexOptions& options, OrvexEnvironment environment) {
    Settings settings = Settings::resolve(options);
    if (!settings.enabled) {
        return std::shared_ptr<OrvexClient>(new OrvexClient(std::move(settings), nullptr, [] { return 0.0; },
                                                            std::move(environment)));
    }
    // The platform's path is only a fallback; a path given in the options wins.
    if (!settings.retainedPath)
        settings.retainedPath = environment.platform->defaultRetainedPath(settings.project, settings.role);
    auto transport = std::make_shared<URLSessionTransport>(settings.endpoint, settings.projectKey, settings.httpTimeoutMs);
    std::shared_ptr<OrvexClient> client(
        new OrvexClient(settings, std::move(transport), residentBytes, environment));
    {
        // stop and shutdown read stopScheduler_ under this gate, so holding it across the start
        // makes them wait until the function is stored.
        std::lock_guard guard(client->lifecycleGate_);
        client->stopScheduler_ = Scheduler::start(client, client->settings_, client->environment_.random);
    }
    client->lifecycle_ = client->environment_.platform->makeLifecycleObserver(client);
    // Cannot move into the constructor: enqueueSync calls shared_from_this, which needs a
    // shared_ptr that already owns the client.
    client->enqueueSync(SyncFlags{true, false});
    return client;
}

// The variant for a transport supplied by the caller. It starts no scheduler, observer or first
// sync and fills in no retained path, so syncs happen only when asked for, and resident memory is
// reported as 0.
std::shared_ptr<OrvexClient> OrvexClient::create(const OrvexOptions& options, std::shared_ptr<SyncTransport> transport,
                                                 OrvexEnvironment environment) {
    Settings settings = Settings::resolve(options);
    return std::shared_ptr<OrvexClient>(
        new OrvexClient(std::move(settings), std::move(transport), [] { return 0.0; }, std::move(environment)));
}

// Sends and saves nothing; that is the work of stop or shutdown. Both members are tested because a
// disabled client, or one given its transport, has neither.
OrvexClient::~OrvexClient() {
    if (stopScheduler_) stopScheduler_();
    if (lifecycle_) lifecycle_->remove();
}

// ---- handles ----

std::shared_ptr<Counter> OrvexClient::counter(const std::string& name, const ValueMap& dims) {
    // core_ is set in the constructor and not replaced later, so it can be tested before the gate
    // is taken.
    if (!core_) return std::make_shared<NoopCounter>();
    std::lock_guard guard(*gate_);
    try {
        // The handle receives the very mutex held here and locks it at each recording. Nothing may
        // record through the new handle inside this scope, since a std::mutex cannot be locked
        // twice by one thread.
        return std::make_shared<LockedCounter>(gate_, core_->wrap(core_->metrics->counter(name, dims), name, dims));
    } catch (const OrvexError&) {
        return std::make_shared<NoopCounter>();
    }
}

std::shared_ptr<Gauge> OrvexClient::gauge(const std::string& name, const ValueMap& dims) {
    if (!core_) return std::make_shared<NoopGauge>();
    std::lock_guard guard(*gate_);
    try {
        return std::make_shared<LockedGauge>(gate_, core_->wrap(core_->metrics->gauge(name, dims), name, dims));
    } catch (const OrvexError&) {
        return std::make_shared<NoopGauge>();
    }
}

std::shared_ptr<Histogram> OrvexClient::histogram(const std::string& name, const ValueMap& dims,
                                                  const std::optional<std::vector<double>>& buckets) {
    if (!core_) return std::make_shared<NoopHistogram>();
    std::lock_guard guard(*gate_);
    try {
        return std::make_shared<LockedHistogram>(
            gate_, core_->wrap(core_->metrics->histogram(name, dims, buckets), name, dims));
    } catch (const OrvexError&) {
        return std::make_shared<NoopHistogram>();
    }
}

std::shared_ptr<Distinct> OrvexClient::distinct(const std::string& name, const ValueMap& dims) {
    if (!core_) return std::make_shared<NoopDistinct>();
    std::lock_guard guard(*gate_);
    try {
        return std::make_shared<LockedDistinct>(gate_, core_->wrap(core_->metrics->distinct(name, dims), name, dims));
    } catch (const OrvexError&) {
        return std::make_shared<NoopDistinct>();
    }
}

std::shared_ptr<Counter> OrvexClient::retainedCounter(const std::string& name, const ValueMap& dims) {
    if (!core_) return std::make_shared<NoopCounter>();
    std::lock_guard guard(*gate_);
    try {
        // The catch below turns this into a no-op handle, so the caller does not see the message.
        if (!core_->retained) throw OrvexError("retained metrics require retainedPath");
        std::shared_ptr<Counter> handle = core_->retained->counter(name, dims);
        // The store gives null for a refused series; the locked handle calls its inner one
        // unconditionally and so needs a real object.
        if (!handle) handle = std::make_shared<NoopCounter>();
        return std::make_shared<LockedCounter>(gate_, std::move(handle));
    } catch (const OrvexError&) {
        return std::make_shared<NoopCounter>();
    }
}

std::shared_ptr<Distinct> OrvexClient::retainedDistinct(const std::string& name, const ValueMap& dims) {
    if (!core_) return std::make_shared<NoopDistinct>();
    std::lock_guard guard(*gate_);
    try {
        if (!core_->retained) throw OrvexError("retained metrics require retainedPath");
        std::shared_ptr<Distinct> handle = core_->retained->distinct(name, dims);
        if (!handle) handle = std::make_shared<NoopDistinct>();
        return std::make_shared<LockedDistinct>(gate_, std::move(handle));
    } catch (const OrvexError&) {
        return std::make_shared<NoopDistinct>();
    }
}

std::shared_ptr<TimerToken> OrvexClient::timer(const std::string& name, const ValueMap& dims) {
    if (!core_) return std::make_shared<TimerToken>(nullptr);
    const double start = environment_.clock->monotonicMs();
    // A weak reference, so a timer that is never stopped does not keep the client alive. If the
    // client is gone by then, the measurement is discarded.
    std::weak_ptr<OrvexClient> weak = weak_from_this();
    return std::make_shared<TimerToken>([weak, name, dims, start](const ValueMap& stopDims) {
        auto client = weak.lock();
        if (!client) return;
        // Read before the gate is taken, so waiting for other threads is not counted: a start at
        // 1000 and an end at 1250 observe 250 ms.
        const double end = client->environment_.clock->monotonicMs();
        std::lock_guard guard(*client->gate_);
        try {
            const ValueMap merged = Dimensions::merge(dims, stopDims);
            // The series is looked up when the timer stops, because the stop dimensions help to
            // choose it. No buckets are passed, so the registry's defaults apply.
            auto series = client->core_->metrics->histogram(name, merged);
            client->core_->wrap(std::move(series), name, merged)->observe(end - start);
        } catch (const OrvexError&) {
        }
    });
}

// ---- recording ----

void OrvexClient::event(const std::string& name, const ValueMap& attrs) {
    if (!core_) return;
    std::lock_guard guard(*gate_);
    try {
        core_->pushEvent(name, jsonObject(attrs), attrs);
    } catch (const OrvexError&) {
    }
}

OrvexLog OrvexClient::log() { return OrvexLog(shared_from_this()); }
OrvexConfig OrvexClient::config() { return OrvexConfig(shared_from_this()); }
OrvexExperiment OrvexClient::experiment() { return OrvexExperiment(shared_from_this()); }

void OrvexClient::logAt(LogLevel level, const std::string& message, const ValueMap& attrs) {
    if (!core_) return;
    std::lock_guard guard(*gate_);
    try {
        const bool stored = core_->logs.push(level, message, jsonObject(attrs));
        // A push into a full buffer loses exactly one line, either the new one or the one it
        // replaced, so one is added in both cases. An empty message throws in push and is neither
        // counted nor traced.
        if (!stored) core_->internalMetrics.logsDropped += 1;
        if (core_->tracer) core_->tracer->log({std::string(name(level)), message, attrs, !stored});
    } catch (const OrvexError&) {
    }
}

void OrvexClient::retentionActivity(const std::string& userId, const std::optional<std::string>& channel) {
    if (!core_) return;
    std::lock_guard guard(*gate_);
    try {
        core_->retentionActivity(userId, channel);
    } catch (const OrvexError&) {
    }
}

void OrvexClient::conversion(const std::string& userId, const std::string& goal) {
    if (!core_) return;
    std::lock_guard guard(*gate_);
    try {
        core_->conversion(userId, goal);
    } catch (const OrvexError&) {
    }
}

void OrvexClient::experimentGoal(const std::string& metric, const std::optional<std::string>& subjectId,
                                 std::optional<double> value) {
    if (!core_) return;
    std::lock_guard guard(*gate_);
    try {
        core_->experimentGoal(metric, subjectId, value);
    } catch (const OrvexError&) {
    }
}

void OrvexClient::identify(const std::optional<std::string>& subjectId) {
    if (!core_) return;
    std::lock_guard guard(*gate_);
    if (!subjectId) core_->subjectId.reset();
    else if (!subjectId->empty()) core_->subjectId = *subjectId;
    // An empty id is refused: the previous subject stays.
}

void OrvexClient::setAttributes(const ValueMap& attrs) {
    if (!core_) return;
    JSONValue::Object validated;
    try {
        // Validated before the gate is taken and swapped in as a whole: one bad entry leaves the
        // previous attributes untouched, and a good set replaces them without merging.
        validated = validateAttributes(attrs);
    } catch (const OrvexError&) {
        return;
    }
    std::lock_guard guard(*gate_);
    attributes_ = std::move(validated);
}

std::optional<JSONValue> OrvexClient::configRaw(const std::string& key, const std::optional<std::string>& subjectId) {
    if (!core_) return std::nullopt;
    std::lock_guard guard(*gate_);
    try {
        return core_->configGet(key, subjectId);
    } catch (const OrvexError&) {
        return std::nullopt;
    }
}

// ---- task chains ----

Task OrvexClient::enqueueSync(SyncFlags flags) {
    if (!core_) return Task();
    std::lock_guard lifecycle(lifecycleGate_);
    // Tested under lifecycleGate_, which stays held until the task is queued. Once stopped_ is
    // set, no further sync can join the chain, so the tail that shutdownCore reads is final.
    if (stopped_) return shutdownTask_ ? *shutdownTask_ : Task();
    std::lock_guard queue(queueGate_);
    // At most one sync waits at a time, and later requests join it. A waiting bootstrap joined by
    // a flush becomes one run with both flags set, and both callers hold the same task.
    if (queuedSync_) {
        queuedSync_->flags.bootstrap = queuedSync_->flags.bootstrap || flags.bootstrap;
        queuedSync_->flags.flush = queuedSync_->flags.flush || flags.flush;
        return queuedSync_->task;
    }
    auto pending = std::make_shared<PendingSync>(PendingSync{flags, Task()});
    std::optional<Task> previous = syncTail_;
    // The strong reference keeps the client alive until the task has run.
    auto self = shared_from_this();
    // The new thread cannot read the record before queueGate_ is released below.
    pending->task = Task::detached([self, pending, previous] {
        if (previous) previous->wait();
        SyncFlags run;
        {
            std::lock_guard queue(self->queueGate_);
            // Leaves the queue and reads the flags under one lock. A request arriving earlier is
            // merged into this run; a later one starts a new record, so no flag is added to a run
            // that has already read them.
            if (self->queuedSync_ == pending) self->queuedSync_.reset();
            run = pending->flags;
        }
        self->runBoundedSync(run);
    });
    queuedSync_ = pending;
    syncTail_ = pending->task;
    return pending->task;
}

Task OrvexClient::enqueueSnapshot() {
    if (!core_) return Task();
    std::lock_guard queue(queueGate_);
    return enqueueSnapshotLocked();
}

// The caller must hold queueGate_. Works like enqueueSync but has no flags to merge, so a second
// request simply gets the waiting task. The chain has its own tail, so snapshots do not queue
// behind syncs.
Task OrvexClient::enqueueSnapshotLocked() {
    if (!core_) return Task();
    if (queuedSnapshot_) return queuedSnapshot_->task;
    auto pending = std::make_shared<PendingSnapshot>();
    std::optional<Task> previous = snapshotTail_;
    auto self = shared_from_this();
    pending->task = Task::detached([self, pending, previous] {
        if (previous) previous->wait();
        {
            std::lock_guard queue(self->queueGate_);
            // Cleared before the build starts, so a request made during the build queues another
            // snapshot and its recordings are not missed.
            if (self->queuedSnapshot_ == pending) self->queuedSnapshot_.reset();
        }
        self->buildSnapshot();
    });
    queuedSnapshot_ = pending;
    snapshotTail_ = pending->task;
    return pending->task;
}

void OrvexClient::buildSnapshot() {
    // Read outside the gate, so that recording threads do not wait for the file access.
    const double rss = readRssBytes_();
    Frame frame;
    {
        std::lock_guard guard(*gate_);
        // Comes before the early return below, so retained metrics reach the disk even while the
        // clock offset is unknown or there is nothing to send.
        if (core_->retained && core_->retained->dirty) core_->retained->save();
        core_->internalMetrics.processRssBytes = rss;
        if (!core_->clockOffsetMs || !core_->hasActivity()) return;
        frame = core_->captureFrame();
    }
    FrameBatch batch;
    try {
        // Splitting works on the captured frame without the gate, so recordings can go on
        // meanwhile; the gate is taken again only for the commit.
        batch = FrameBuilder::split(frame, settings_.maxFrameBytes, settings_.maxEnvelopeItems);
        std::lock_guard guard(*gate_);
        core_->commitSnapshot(batch);
    } catch (const OrvexError&) {
        // Unwinding has already released the guard of the try block, so the gate can be locked
        // again here. The open mark must be cleared by hand, as the commit did not complete.
        std::lock_guard guard(*gate_);
        core_->snapshotOpen = false;
        core_->internalMetrics.framesFailed += 1;
        return;
    }
    core_->traceSnapshot(batch);
}

// ---- life ----

Task OrvexClient::flush() { return enqueueSync(SyncFlags{false, true}); }

Task OrvexClient::suspend() {
    if (!core_) return Task();
    {
        std::lock_guard guard(*gate_);
        // A repeated suspend keeps the time of the first one, but still saves and queues another
        // flush.
        if (!core_->suspended) {
            core_->suspended = true;
            core_->suspendedAt = core_->now();
        }
        // Saved before the sync is queued, so the retained data does not depend on the network.
        if (core_->retained && core_->retained->dirty) core_->retained->save();
    }
    return enqueueSync(SyncFlags{false, true});
}

void OrvexClient::stop() {
    if (!core_) return;
    {
        std::lock_guard guard(*gate_);
        if (core_->retained && core_->retained->dirty) core_->retained->save();
    }
    bool closeNow = false;
    {
        std::lock_guard lifecycle(lifecycleGate_);
        // If shutdown has already begun, stopped_ is set and closeNow stays false, which leaves
        // the transport open for the final flush. The close itself happens after lifecycleGate_ is
        // released.
        if (!stopped_) {
            stopped_ = true;
            if (stopScheduler_) stopScheduler_();
            closeNow = true;
        }
    }
    if (closeNow && transport_) transport_->close();
    if (lifecycle_) lifecycle_->remove();
}

Task OrvexClient::shutdown() {
    if (!core_) return Task();
    std::lock_guard lifecycle(lifecycleGate_);
    // Later calls return the same task, so the final flush runs once however many callers wait for
    // it. Setting stopped_ first keeps new syncs out of the chain.
    if (!shutdownTask_) {
        stopped_ = true;
        if (stopScheduler_) stopScheduler_();
        auto self = shared_from_this();
        shutdownTask_ = Task::detached([self] { self->shutdownCore(); });
    }
    return *shutdownTask_;
}

void OrvexClient::shutdownCore() {
    std::optional<Task> tail;
    {
        std::lock_guard queue(queueGate_);
        // Only the handle is copied under the lock. The queued task needs queueGate_ itself before
        // it can run, so waiting while holding it would deadlock.
        tail = syncTail_;
    }
    if (tail) tail->wait();
    // Called directly because enqueueSync, once stopped_ is set, returns the shutdown task, and
    // this thread would then be waiting for itself.
    runBoundedSync(SyncFlags{false, true});
    {
        std::lock_guard guard(*gate_);
        // Saved after the flush to include what other threads recorded in the retained store while
        // it ran. The transport is closed only below, since the flush needs it.
        if (core_->retained && core_->retained->dirty) core_->retained->save();
    }
    if (transport_) transport_->close();
    if (lifecycle_) lifecycle_->remove();
}

}  // namespace Orvex
