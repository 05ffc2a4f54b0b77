#pragma once

#include "orvex/Clock.h"
#include "orvex/ConfigValue.h"
#include "orvex/Counter.h"
#include "orvex/Distinct.h"
#include "orvex/Gauge.h"
#include "orvex/Histogram.h"
#include "orvex/LifecycleObserver.h"
#include "orvex/LogLevel.h"
#include "orvex/OrvexCore.h"
#include "orvex/OrvexError.h"
#include "orvex/OrvexOptions.h"
#include "orvex/PlatformProvider.h"
#include "orvex/RandomSource.h"
#include "orvex/SdkIdentity.h"
#include "orvex/Settings.h"
#include "orvex/SyncFlags.h"
#include "orvex/SyncTransport.h"
#include "orvex/Task.h"
#include "orvex/TimerToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Orvex {

class OrvexLog;
class OrvexConfig;
class OrvexExperiment;

// What a client reads the time, random bits and platform defaults from. Tests inject their own.
struct OrvexEnvironment {
    std::shared_ptr<const Clock> clock = Clock::system();
    std::shared_ptr<RandomSource> random = RandomSource::system();
    std::shared_ptr<const PlatformProvider> platform = PlatformProvider::standard();
};

// The public face of the telemetry and experiments library. Records metrics, timers, events,
// logs, retention activity and goals, answers configuration lookups with experiment
// overrides, and syncs what it recorded with the telemetry service in the background.
//
// Every operation may be called from any thread and returns at once: nothing blocks the caller
// on the network. After creation nothing throws; misuse records nothing and gives a neutral
// result (a no-op handle, nothing, the lookup's default). A disabled client records nothing
// and never syncs. Create with `create`; the client is shared because its background work
// holds it while running.
class OrvexClient : public std::enable_shared_from_this<OrvexClient> {
public:
    // Resolves the options and, when enabled, fills the default retained path, creates the
    // HTTP transport, starts the aggregation and sync loops and the life-cycle observer, and
    // queues the bootstrap sync. Throws OrvexError for invalid options, an unusable endpoint
    // or invalid attributes.
    static std::shared_ptr<OrvexClient> create(const OrvexOptions& options, OrvexEnvironment environment = {});

    // With an injected transport: no default retained path, no loops, no observer and no
    // bootstrap sync; the caller drives syncs with `flush()`.
    static std::shared_ptr<OrvexClient> create(const OrvexOptions& options, std::shared_ptr<SyncTransport> transport,
                                               OrvexEnvironment environment = {});

    ~OrvexClient();
    OrvexClient(const OrvexClient&) = delete;
    OrvexClient& operator=(const OrvexClient&) = delete;

    // Handles; each is safe to share between threads. Absent buckets mean the default ones.
    std::shared_ptr<Counter> counter(const std::string& name, const ValueMap& dims = {});
    std::shared_ptr<Gauge> gauge(const std::string& name, const ValueMap& dims = {});
    std::shared_ptr<Histogram> histogram(const std::string& name, const ValueMap& dims = {},
                                         const std::optional<std::vector<double>>& buckets = std::nullopt);
    std::shared_ptr<Distinct> distinct(const std::string& name, const ValueMap& dims = {});
    std::shared_ptr<Counter> retainedCounter(const std::string& name, const ValueMap& dims = {});
    std::shared_ptr<Distinct> retainedDistinct(const std::string& name, const ValueMap& dims = {});
    // Observes the elapsed milliseconds into the histogram `name` when stopped, with the
    // timer's dimensions merged with the stop's (the stop's win).
    std::shared_ptr<TimerToken> timer(const std::string& name, const ValueMap& dims = {});

    // Recording.
    void event(const std::string& name, const ValueMap& attrs = {});
    OrvexLog log();
    void retentionActivity(const std::string& userId, const std::optional<std::string>& channel = std::nullopt);
    void conversion(const std::string& userId, const std::string& goal);
    OrvexExperiment experiment();
    // A non-empty id becomes the subject of lookups and goals; absent clears it; empty is ignored.
    void identify(const std::optional<std::string>& subjectId);
    // Replaces all client attributes, unless one is invalid (then nothing changes).
    void setAttributes(const ValueMap& attrs);

    // Lookups.
    OrvexConfig config();

    // Life. `flush` and `suspend` queue a flush sync and return its task; `shutdown` runs one
    // last flush sync bounded by the request time-out and closes the client (every caller gets
    // the same run). `stop` ends background work at once without sending.
    Task flush();
    Task suspend();
    void stop();
    Task shutdown();

    // Runs `body` on the core under the gate; `fallback` when the client is disabled. For the
    // life-cycle observer (resume) and for inspection.
    template <typename T>
    T withCore(const std::function<T(OrvexCore&)>& body, T fallback) {
        if (!core_) return fallback;
        std::lock_guard guard(*gate_);
        return body(*core_);
    }
    void withCore(const std::function<void(OrvexCore&)>& body) {
        if (!core_) return;
        std::lock_guard guard(*gate_);
        body(*core_);
    }

    bool isEnabled() const { return core_ != nullptr; }
    const Settings& settings() const { return settings_; }
    const std::string instanceId;
    const std::string sessionId;
    const SdkIdentity sdk;

    // Attributes checked and converted: non-empty keys, finite numbers.
    static JSONValue::Object validateAttributes(const ValueMap& attrs);

private:
    friend class OrvexLog;
    friend class OrvexConfig;
    friend class OrvexExperiment;
    friend class Scheduler;

    struct PendingSync {
        SyncFlags flags;
        Task task;
    };
    struct PendingSnapshot {
        Task task;
    };

    OrvexClient(Settings settings, std::shared_ptr<SyncTransport> transport, std::function<double()> readRssBytes,
                OrvexEnvironment environment);

    void logAt(LogLevel level, const std::string& message, const ValueMap& attrs);
    std::optional<JSONValue> configRaw(const std::string& key, const std::optional<std::string>& subjectId);
    void experimentGoal(const std::string& metric, const std::optional<std::string>& subjectId,
                        std::optional<double> value);

    // The two task chains: one sync and one snapshot at a time, in order; at most one waits
    // and later requests join it.
    Task enqueueSync(SyncFlags flags);
    Task enqueueSnapshot();
    Task enqueueSnapshotLocked();  // with queueGate_ held
    void buildSnapshot();
    void shutdownCore();

    // One sync run, bounded by the request time-out; never throws.
    void runBoundedSync(SyncFlags flags);
    void syncOnce(SyncFlags flags, double deadline);
    bool sendPending(SyncFlags flags, bool sendEmpty, double deadline);
    bool sendRetained(const std::string& phase, double deadline);
    struct PostOutcome {
        bool ok = false;
        std::size_t end = 0;
        std::optional<std::int64_t> status;
    };
    PostOutcome postEnvelope(const std::string& phase, const std::vector<Frame>& frames, std::size_t start,
                             double deadline);
    JSONValue::Object buildEnvelope();
    bool applyResponse(const std::optional<std::string>& text, std::int64_t sentAt, std::int64_t receivedAt);

    const Settings settings_;
    std::unique_ptr<OrvexCore> core_;
    std::shared_ptr<SyncTransport> transport_;
    const std::function<double()> readRssBytes_;
    const OrvexEnvironment environment_;

    const std::shared_ptr<std::mutex> gate_ = std::make_shared<std::mutex>();  // core, attributes, configContext
    std::mutex lifecycleGate_;                                                 // stopped, shutdownTask, stopScheduler
    std::mutex queueGate_;                                                     // the task chains
    JSONValue::Object attributes_;
    std::optional<std::string> configContext_;
    bool stopped_ = false;
    std::optional<Task> shutdownTask_;
    std::function<void()> stopScheduler_;
    std::unique_ptr<LifecycleObserver> lifecycle_;
    std::optional<Task> syncTail_;
    std::shared_ptr<PendingSync> queuedSync_;
    std::optional<Task> snapshotTail_;
    std::shared_ptr<PendingSnapshot> queuedSnapshot_;
};

// Log lines at four levels: `client->log().info("message", attrs)`.
class OrvexLog {
public:
    explicit OrvexLog(std::shared_ptr<OrvexClient> client) : client(std::move(client)) {}
    void debug(const std::string& message, const ValueMap& attrs = {}) { client->logAt(LogLevel::debug, message, attrs); }
    void info(const std::string& message, const ValueMap& attrs = {}) { client->logAt(LogLevel::info, message, attrs); }
    void warn(const std::string& message, const ValueMap& attrs = {}) { client->logAt(LogLevel::warn, message, attrs); }
    void error(const std::string& message, const ValueMap& attrs = {}) { client->logAt(LogLevel::error, message, attrs); }
    const std::shared_ptr<OrvexClient> client;
};

// Configuration lookups: `client->config().get<std::int64_t>("key", 0)`.
class OrvexConfig {
public:
    explicit OrvexConfig(std::shared_ptr<OrvexClient> client) : client(std::move(client)) {}
    // The value of `key` (with the subject's experiment override) read as T, or `fallback`
    // when the key is missing, of another kind, or the client is disabled.
    template <typename T>
    T get(const std::string& key, T fallback, const std::optional<std::string>& subjectId = std::nullopt) {
        const auto raw = client->configRaw(key, subjectId);
        if (!raw) return fallback;
        return ConfigValue<T>::from(*raw).value_or(fallback);
    }
    const std::shared_ptr<OrvexClient> client;
};

// Experiment goals: `client->experiment().goal("metric")`.
class OrvexExperiment {
public:
    explicit OrvexExperiment(std::shared_ptr<OrvexClient> client) : client(std::move(client)) {}
    void goal(const std::string& metric, const std::optional<std::string>& subjectId = std::nullopt,
              std::optional<double> value = std::nullopt) {
        client->experimentGoal(metric, subjectId, value);
    }
    const std::shared_ptr<OrvexClient> client;
};

}  // namespace Orvex
