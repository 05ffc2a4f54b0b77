#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class JackMidiClient;

// A MIDI source present in the system (a MIDI output port of another program on the JACK
// server), known by its id, which stays the same while the port keeps its full name.
struct MIDISource {
    std::int32_t id = 0;
    std::string name;         // the full port name, which connections use
    // The name shown to the user and compared with destinations' display names: the full name
    // without a bridge's direction part, so a controller's source and destination read alike.
    std::string displayName;

    // The present sources, in the server's order; empty without a server. Never throws.
    static std::vector<MIDISource> all();

    bool operator==(const MIDISource&) const = default;
};

// Connects `client`'s input side to every source present now, after dropping the connections
// to `replacing`; returns the sources connected now. A source that cannot be connected is
// left out; with no sources the result is empty and nothing stays connected.
std::vector<MIDISource> connectEverySource(JackMidiClient& client, const std::vector<MIDISource>& replacing);

template <>
struct std::hash<MIDISource> {
    std::size_t operator()(const MIDISource& s) const noexcept {
        return std::hash<std::int32_t>()(s.id) ^ (std::hash<std::string>()(s.name) << 1);
    }
};
