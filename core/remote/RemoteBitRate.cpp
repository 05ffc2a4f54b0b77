/*
 * Moves an index along a ladder of bit rates, at most one step per frame, from the measured lag.
 * `advance` first adds the frame to its timers; each change of step restarts them.
 */
#include "remote/RemoteBitRate.h"

#include "feed/Precondition.h"

#include <utility>

// The `raiseWait` initializer reads the member `config`, not the moved-from parameter, and so
// relies on `config` being declared first.
RemoteBitRate::RemoteBitRate(AppConfig::Remote config_) : config(std::move(config_)), raiseWait(config.bitRateRaiseSeconds) {
    precondition(!config.opusBitRates.empty(), "the bit-rate ladder holds at least one rate");
}

std::int64_t RemoteBitRate::advance(double lag) {
    sinceChange += config.frameSeconds;
    const std::size_t last = config.opusBitRates.size() - 1;
    if (lag > config.bitRateLowerLag) {
        keptUp = 0;
        // After a lowering at 0.8 s lag, a lag of 0.6 s means the phone is catching up, so the
        // rate stays.
        if (sinceChange >= config.bitRateSettleSeconds && (lag >= lagAtChange || raised) && step < last) {
            if (raised) raiseWait *= 2;
            raised = false;
            ++step;
            sinceChange = 0;
            lagAtChange = lag;
            keptUp = 0;
        }
    } else {
        keptUp += config.frameSeconds;
        if (raised && sinceChange >= raiseWait) raiseWait = config.bitRateRaiseSeconds;
        if (keptUp >= raiseWait && step > 0) {
            raised = true;
            --step;
            sinceChange = 0;
            lagAtChange = lag;
            keptUp = 0;
        }
    }
    return current();
}
