/*
 * Swapping the flag under the lock lets exactly one of several racing callers run the action.
 */
#include "orvex/TimerToken.h"

namespace Orvex {

void TimerToken::stop(const ValueMap& dims) {
    bool wasStopped;
    {
        std::lock_guard guard(lock_);
        wasStopped = stopped_;
        stopped_ = true;
    }
    if (!wasStopped && onStop_) onStop_(dims);
}

}  // namespace Orvex
