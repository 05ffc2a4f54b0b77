#pragma once

#include <cstdint>

// When a buffer handed to a render closure reaches the device. `hostTime` is in host ticks
// (nanoseconds of the monotonic host clock, see HostTime) and is meaningful only when
// `hostTimeValid` is set; the device's own presentation latency comes on top of it.
struct AudioTimeStamp {
    std::uint64_t hostTime = 0;
    bool hostTimeValid = false;
    // Frames the output rendered before this buffer since it was started.
    std::int64_t sampleTime = 0;

    bool operator==(const AudioTimeStamp&) const = default;
};
