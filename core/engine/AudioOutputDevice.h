#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An output device as listed for the user: a sound-server sink.
struct AudioOutputDevice {
    std::uint32_t id = 0;      // the sink's index plus one (never 0), valid while it is present
    std::string uid;           // the sink's name: persistent, what settings and requests carry
    std::string name;          // the sink's description, shown to the user
    std::int64_t channels = 0;  // output channels, at least 1 in a listed device

    // The channels a stereo pair can start on: [0] for one channel, otherwise every even
    // channel i with i + 1 < channels.
    std::vector<std::int64_t> firstChannels() const;

    bool operator==(const AudioOutputDevice&) const = default;
};

template <>
struct std::hash<AudioOutputDevice> {
    std::size_t operator()(const AudioOutputDevice& d) const noexcept;
};
