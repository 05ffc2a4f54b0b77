#pragma once

#include <cstdint>

namespace Orvex {

// One captured frame, as a tracer sees it: its window and row counts, and (on the first frame
// of a batch) what the split dropped.
struct FrameRecord {
    std::int64_t seq = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t counters = 0;
    std::int64_t gauges = 0;
    std::int64_t histograms = 0;
    std::int64_t distincts = 0;
    std::int64_t events = 0;
    std::int64_t logs = 0;
    std::int64_t droppedLogs = 0;
    std::int64_t droppedEvents = 0;
    std::int64_t droppedRows = 0;

    bool operator==(const FrameRecord&) const = default;
};

}  // namespace Orvex
