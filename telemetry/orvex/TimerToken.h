#pragma once

#include "orvex/OrvexValue.h"

#include <functional>
#include <mutex>

namespace Orvex {

// One running measurement handed out by a client's timer. `stop` reports at most once; a
// second stop, or destroying the token without stopping it, does nothing. Safe from any
// thread.
class TimerToken {
public:
    using StopAction = std::function<void(const ValueMap& dims)>;

    explicit TimerToken(StopAction onStop) : onStop_(std::move(onStop)) {}

    // Ends the measurement with optional extra dimensions; the stop action runs outside the
    // token's lock.
    void stop(const ValueMap& dims = {});

private:
    std::mutex lock_;
    const StopAction onStop_;
    bool stopped_ = false;
};

}  // namespace Orvex
