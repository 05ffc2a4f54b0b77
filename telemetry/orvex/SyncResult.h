#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Orvex {

// The service's answer to one post.
struct SyncResult {
    bool ok = false;                  // the status lies in 200 to 299
    std::int64_t status = 0;          // the HTTP status code
    std::optional<std::string> text;  // the body; absent when it is not valid UTF-8

    bool operator==(const SyncResult&) const = default;
};

}  // namespace Orvex
