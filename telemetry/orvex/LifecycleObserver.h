#pragma once

namespace Orvex {

// Follows the machine's sleep and wake and the application's termination on behalf of one
// client (suspend, resume under the gate, stop). Made by the platform provider for an enabled
// client; the client calls `remove()` when it stops, shuts down or goes away.
class LifecycleObserver {
public:
    virtual ~LifecycleObserver() = default;
    // Unregisters everything; a second call does nothing.
    virtual void remove() = 0;
};

}  // namespace Orvex
