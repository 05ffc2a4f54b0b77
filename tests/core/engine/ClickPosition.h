#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Where a click sits in rendered audio: the start of the loudest 1 ms energy window (44 frames
// at 44.1 kHz) within ±window frames of `around`. Used to check stretched and rendered clicks
// against the beat grid.
inline double clickPosition(const std::vector<float>& out, double around, double window) {
    const auto from = static_cast<std::int64_t>(std::max(0.0, around - window));
    const auto to = static_cast<std::int64_t>(std::min(double(out.size()) - 44, around + window));
    double best = -1;
    std::int64_t bestAt = from;
    for (std::int64_t i = from; i < to; ++i) {
        double e = 0;
        for (int k = 0; k < 44; ++k) e += double(out[size_t(i + k)]) * out[size_t(i + k)];
        if (e > best) {
            best = e;
            bestAt = i;
        }
    }
    return static_cast<double>(bestAt);
}
