#pragma once

#include <cstdint>
#include <vector>

// The messages that arrived from one source in one go, as Universal MIDI Packet words: each
// packet holds one or more whole messages and the host time (in host ticks) they came at.
struct MIDIEventList {
    struct Packet {
        std::uint64_t timeStamp = 0;
        std::vector<std::uint32_t> words;
        bool operator==(const Packet&) const = default;
    };
    std::vector<Packet> packets;

    // Adds `words` (whole messages) that came at `timeStamp`, in as many packets as their
    // number needs: a packet holds at most 64 words, and a message never spans two.
    void add(std::uint64_t timeStamp, const std::vector<std::uint32_t>& words);

    bool operator==(const MIDIEventList&) const = default;
};

// The first word of every message of `list`, in order. A packet is read up to its 64th word;
// each message takes as many words as its message type (bits 28-31) says: types 0, 1, 2, 6
// and 7 one word, 3, 4, 8, 9 and 0xA two, 0xB and 0xC three, 5 and 0xD-0xF four.
std::vector<std::uint32_t> midiMessages(const MIDIEventList& list);
