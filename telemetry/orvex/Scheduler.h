#pragma once

#include "orvex/RandomSource.h"
#include "orvex/Settings.h"

#include <functional>
#include <memory>

namespace Orvex {

class OrvexClient;

// The two background loops of an enabled client: a snapshot request every
// `aggregateIntervalMs`, and a sync every `syncIntervalMs` times a random factor between the
// jitter bounds. The loops hold the client weakly, so they never keep it alive.
class Scheduler {
public:
    // Starts both loops; returns the function that stops them (at once, without waiting).
    static std::function<void()> start(const std::weak_ptr<OrvexClient>& client, const Settings& settings,
                                       std::shared_ptr<RandomSource> random);

    // The wait before a sync: factor × interval rounded half away from zero, at least 1 ms.
    static std::int64_t syncWaitMs(const Settings& settings, RandomSource& random);
};

}  // namespace Orvex
