#pragma once

#include "orvex/SyncResult.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orvex {

// Set to true to abandon a post in flight.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Carries one compressed envelope to the telemetry service. Posts block the calling thread
// (always a background sync thread) and may run concurrently.
class SyncTransport {
public:
    virtual ~SyncTransport() = default;

    // Posts the gzip body. Returns the result for any HTTP status; throws for a transport
    // failure (no connection, timeout, cancellation, a closed transport, a non-HTTP answer).
    virtual SyncResult post(const std::vector<std::uint8_t>& body, const CancelFlag& cancel) = 0;

    // Cancels posts in flight; later posts fail. Harmless to call twice.
    virtual void close() = 0;
};

}  // namespace Orvex
