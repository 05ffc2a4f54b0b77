#pragma once

#include <vector>

// Decoded audio of one file as the engine's source cache keeps it: one array of 32-bit float
// samples per channel, all of equal length (two channels for playback), at `sampleRate`
// samples per second. A plain value.
struct PCMBuffer {
    std::vector<std::vector<float>> channels;
    double sampleRate = 0;

    bool operator==(const PCMBuffer&) const = default;
};
