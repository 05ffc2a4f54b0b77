#pragma once

#include <cstdint>
#include <vector>

// `count` consecutive frame numbers from `from`: what a tap holds after writes in order.
inline std::vector<std::int64_t> range(std::int64_t from, std::int64_t count) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = 0; i < count; ++i) out.push_back(from + i);
    return out;
}
