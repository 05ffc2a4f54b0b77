#pragma once

#include <optional>
#include <string_view>

namespace Orvex {

// Severity of a log line, ordered by raw value.
enum class LogLevel : int { debug = 0, info = 1, warn = 2, error = 3 };

// The level of a raw value; absent for any other integer.
inline std::optional<LogLevel> logLevel(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<LogLevel>(raw);
}

// "debug", "info", "warn" or "error".
inline std::string_view name(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warn: return "warn";
    case LogLevel::error: return "error";
    }
    return "error";
}

}  // namespace Orvex
