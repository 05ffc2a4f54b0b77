/*
 * Drives a client from two detached loops, one asking for snapshots and one for syncs. Each sleeps
 * first, then takes a strong reference for a short while and ends once the client is gone. Both
 * share one StopSignal with the returned stop function.
 */
#include "orvex/Scheduler.h"

#include "orvex/OrvexClient.h"
#include "orvex/Task.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace Orvex {

namespace {

struct StopSignal {
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;

    // Sleeps `ms`; false when the loop was stopped meanwhile.
    bool sleep(std::int64_t ms) {
        std::unique_lock guard(lock);
        // With a predicate, wait_for ignores spurious wakeups and returns at once if already
        // stopped.
        return !changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stopped; });
    }
    bool isStopped() {
        std::lock_guard guard(lock);
        return stopped;
    }
};

}  // namespace

std::int64_t Scheduler::syncWaitMs(const Settings& settings, RandomSource& random) {
    // With the defaults, a draw of 0 gives 0.85 × 15000 = 12750 ms and a draw of 1 gives 17250 ms.
    const double factor = settings.syncJitterMin + (settings.syncJitterMax - settings.syncJitterMin) * random.unitClosed();
    const auto wait = static_cast<std::int64_t>(std::round(factor * static_cast<double>(settings.syncIntervalMs)));
    return std::max<std::int64_t>(wait, 1);
}

std::function<void()> Scheduler::start(const std::weak_ptr<OrvexClient>& weak, const Settings& settings,
                                       std::shared_ptr<RandomSource> random) {
    auto signal = std::make_shared<StopSignal>();

    Task::detached([signal, weak, interval = settings.aggregateIntervalMs] {
        while (signal->sleep(interval)) {
            auto client = weak.lock();
            if (!client) return;
            // Declared after `client`, so the gates are released before the reference that keeps
            // them alive. The lifecycle gate is taken before the queue gate.
            std::lock_guard lifecycle(client->lifecycleGate_);
            if (client->stopped_) continue;
            std::lock_guard queue(client->queueGate_);
            client->enqueueSnapshotLocked();
        }
    });

    Task::detached([signal, weak, settings, random] {
        while (!signal->isStopped()) {
            if (!signal->sleep(syncWaitMs(settings, *random))) return;
            // Declared outside the block so that the strong reference is gone before the wait.
            Task sync;
            {
                auto client = weak.lock();
                if (!client) return;
                sync = client->enqueueSync(SyncFlags{});
            }
            // The sync task keeps the client alive only while it runs.
            sync.wait();
        }
    });

    return [signal] {
        {
            // Setting the flag under the lock keeps a loop from missing the wakeup between its
            // test and its wait.
            std::lock_guard guard(signal->lock);
            signal->stopped = true;
        }
        signal->changed.notify_all();
    };
}

}  // namespace Orvex
