#pragma once

#include <cstdint>
#include <string>

namespace Orvex {

// The registers of a distinct-count sketch: precision 9, the 512 register bytes in padded
// standard Base64 (684 characters).
struct HllBody {
    std::int64_t precision = 9;
    std::string registers;

    bool operator==(const HllBody&) const = default;
};

}  // namespace Orvex
