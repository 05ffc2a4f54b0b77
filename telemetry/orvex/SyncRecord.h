#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Orvex {

// One envelope post, as a tracer sees it.
struct SyncRecord {
    std::string phase;  // "bootstrap", "flush" or "tick"
    std::int64_t frames = 0;
    std::int64_t bytesUncompressed = 0;
    std::int64_t bytesCompressed = 0;
    double ms = 0;
    bool ok = false;
    std::optional<std::int64_t> status;
    std::optional<std::int64_t> configVersion;
    bool appliedConfig = false;

    bool operator==(const SyncRecord&) const = default;
};

}  // namespace Orvex
