#pragma once

#include "orvex/Frame.h"

#include <cstdint>
#include <vector>

namespace Orvex {

// The frames a split produced, and per kind the rows left out because they did not fit even
// into an empty frame.
struct FrameBatch {
    std::vector<Frame> frames;
    std::int64_t droppedCounters = 0;
    std::int64_t droppedGauges = 0;
    std::int64_t droppedHistograms = 0;
    std::int64_t droppedDistincts = 0;
    std::int64_t droppedEvents = 0;
    std::int64_t droppedLogs = 0;

    std::int64_t droppedTotal() const {
        return droppedCounters + droppedGauges + droppedHistograms + droppedDistincts + droppedEvents + droppedLogs;
    }

    bool operator==(const FrameBatch&) const = default;
};

}  // namespace Orvex
