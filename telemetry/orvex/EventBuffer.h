#pragma once

#include "orvex/Clock.h"
#include "orvex/EventSample.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvex {

// Events of the current window, bounded: when full, the newest event is the one dropped.
// Not locked; used under the client's gate.
class EventBuffer {
public:
    EventBuffer(std::int64_t max, std::shared_ptr<const Clock> clock = Clock::system())
        : max(max < 1 ? 1 : max), clock_(std::move(clock)) {}

    // True when stored, false when the buffer was full. Throws "event name must be a
    // non-empty string".
    bool push(const std::string& name, JSONValue::Object attrs = {});

    // Moves the buffered events out, leaving the buffer empty.
    std::vector<EventSample> take();

    const std::int64_t max;
    std::vector<EventSample> buffer;

private:
    std::shared_ptr<const Clock> clock_;
};

}  // namespace Orvex
