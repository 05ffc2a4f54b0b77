#pragma once

#include <cstdint>
#include <vector>

// Decoded audio of one file as the engine keeps it: one array of 32-bit float samples per
// channel (all of equal length; two channels for playback) at `sampleRate` frames per second.
struct PCMBuffer {
    std::vector<std::vector<float>> channels;
    double sampleRate = 0;

    std::int64_t frameCount() const { return channels.empty() ? 0 : static_cast<std::int64_t>(channels.front().size()); }
    double duration() const { return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0; }

    bool operator==(const PCMBuffer&) const = default;
};
