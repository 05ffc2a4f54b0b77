#pragma once

#include "config/AppConfig.h"

#include <cstddef>
#include <cstdint>

// The Opus bit-rate ladder of the phone's audio: lowers the rate while the phone falls behind
// and raises it again after it has kept up for a while. One `advance` per encoded frame; all
// times are sums of `frameSeconds`.
//
// - Lowering: the lag is above `bitRateLowerLag`, at least `bitRateSettleSeconds` have passed
//   since the last change, the lag has not shrunk since that change (or the change was a
//   raise), and a lower rate exists.
// - Raising: no lag above `bitRateLowerLag` for `raiseWait` seconds and a higher rate exists.
//   Every lowering that follows a raise doubles `raiseWait` (20, 40, 80 s …); it goes back to
//   `bitRateRaiseSeconds` once a raise has held for the whole current wait.
struct RemoteBitRate {
    AppConfig::Remote config;   // its `opusBitRates` hold at least one rate, highest first
    std::size_t step = 0;       // index of the current rate
    double sinceChange = 0;     // seconds since the last change of step
    double lagAtChange = 0;     // the lag at the last change, seconds
    double keptUp = 0;          // seconds without falling behind
    double raiseWait = 0;       // seconds of keeping up a raise needs
    bool raised = false;        // the last change was a raise

    // The top of the ladder. An empty ladder stops the program.
    explicit RemoteBitRate(AppConfig::Remote config);

    // The rate of the current step, bit/s.
    std::int64_t current() const { return config.opusBitRates[step]; }

    // One frame with the phone `lag` seconds behind; returns the rate to encode it with.
    std::int64_t advance(double lag);
};
