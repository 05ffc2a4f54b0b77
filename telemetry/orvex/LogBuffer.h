#pragma once

#include "orvex/Clock.h"
#include "orvex/LogSample.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvex {

// Log lines of the current window, bounded. When full, a new line takes the place of the
// earliest of the least severe lines that are less severe than it; otherwise it is dropped.
// Not locked; used under the client's gate.
class LogBuffer {
public:
    LogBuffer(std::int64_t max, std::shared_ptr<const Clock> clock = Clock::system())
        : max(max < 1 ? 1 : max), clock_(std::move(clock)) {}

    // True when stored as a new entry; false when the buffer was full (whether the line
    // replaced a less severe one or was dropped). Throws "log message must be a non-empty
    // string".
    bool push(LogLevel level, const std::string& message, JSONValue::Object attrs = {});

    // Moves the buffered lines out, leaving the buffer empty.
    std::vector<LogSample> take();

    const std::int64_t max;
    std::vector<LogSample> buffer;

private:
    std::shared_ptr<const Clock> clock_;
};

}  // namespace Orvex
