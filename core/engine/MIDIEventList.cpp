/*
 * Packs message words into packets of limited size and picks the first word of each message back
 * out. Both directions find message boundaries from the same length table.
 */
#include "engine/MIDIEventList.h"

#include <algorithm>
#include <array>

namespace {
constexpr std::size_t maxPacketWords = 64;
// Indexed by a word's top four bits, so every word has an entry; no entry is 0, so the loops that
// advance by it end.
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

void MIDIEventList::add(std::uint64_t timeStamp, const std::vector<std::uint32_t>& words) {
    std::size_t at = 0;
    while (at < words.size()) {
        Packet packet{timeStamp, {}};
        while (at < words.size()) {
            // A last message cut short is taken as far as its words go.
            const std::size_t length = std::min(wordsOfType[words[at] >> 28], words.size() - at);
            // The message then opens the next packet; at 4 words at most, it fits an empty one.
            if (packet.words.size() + length > maxPacketWords) break;
            packet.words.insert(packet.words.end(), words.begin() + std::ptrdiff_t(at), words.begin() + std::ptrdiff_t(at + length));
            at += length;
        }
        packets.push_back(std::move(packet));
    }
}
