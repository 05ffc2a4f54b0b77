#include "engine/MIDIEventList.h"

#include <algorithm>
#include <array>

namespace {
constexpr std::size_t maxPacketWords = 64;
constexpr std::array<std::size_t, 16> wordsOfType = {1, 1, 1, 2, 2, 4, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4};
}  // namespace

std::vector<std::uint32_t> midiMessages(const MIDIEventList& list) {
    std::vector<std::uint32_t> result;
    for (const auto& packet : list.packets) {
        const std::size_t count = std::min(packet.words.size(), maxPacketWords);
        for (std::size_t i = 0; i < count; i += wordsOfType[packet.words[i] >> 28]) result.push_back(packet.words[i]);
    }
    return result;
}
