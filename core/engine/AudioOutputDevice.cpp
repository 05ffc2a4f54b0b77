/*
 * Works out where stereo pairs can start on a device and hashes a device over the same fields its
 * equality compares, so equal devices hash alike.
 */
#include "engine/AudioOutputDevice.h"

std::vector<std::int64_t> AudioOutputDevice::firstChannels() const {
    if (channels == 1) return {0};
    std::vector<std::int64_t> result;
    // Five channels give 0 and 2: channel 4 has no partner and is left out. Zero channels give an
    // empty list.
    for (std::int64_t i = 0; i + 1 < channels; i += 2) result.push_back(i);
    return result;
}

std::size_t std::hash<AudioOutputDevice>::operator()(const AudioOutputDevice& d) const noexcept {
    std::size_t h = std::hash<std::uint32_t>{}(d.id);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(d.uid));
    mix(std::hash<std::string>{}(d.name));
    mix(std::hash<std::int64_t>{}(d.channels));
    return h;
}
