/*
 * Holds one buffered log line: its wall-clock time, severity, text and attributes already turned
 * into JSON values.
 */
#pragma once

#include "orvex/JSONValue.h"
#include "orvex/LogLevel.h"

#include <cstdint>
#include <string>

namespace Orvex {

struct LogSample {
    std::int64_t time = 0;  // ms since 1970
    LogLevel level = LogLevel::info;
    std::string message;
    JSONValue::Object attrs;  // empty: none

    bool operator==(const LogSample&) const = default;
};

}  // namespace Orvex
