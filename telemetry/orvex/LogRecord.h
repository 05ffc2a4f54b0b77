#pragma once

#include "orvex/OrvexValue.h"

#include <string>

namespace Orvex {

// One log line, as a tracer sees it.
struct LogRecord {
    std::string level;  // "debug", "info", "warn" or "error"
    std::string message;
    ValueMap attrs;
    bool dropped = false;

    bool operator==(const LogRecord&) const = default;
};

}  // namespace Orvex
