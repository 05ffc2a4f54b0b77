#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A MIDI destination present in the system (a MIDI input port of another program on the JACK
// server), known by its id, which stays the same while the port keeps its full name. Its id is
// what the MIDI clock and the forwarding routes name a destination by.
struct MIDIDestination {
    std::int32_t id = 0;
    std::string name;         // the full port name, which connections use
    // The name shown to the user and compared with sources' display names: the full name
    // without a bridge's direction part.
    std::string displayName;

    // The present destinations, in the server's order; empty without a server. Never throws.
    static std::vector<MIDIDestination> all();

    bool operator==(const MIDIDestination&) const = default;
};

template <>
struct std::hash<MIDIDestination> {
    std::size_t operator()(const MIDIDestination& d) const noexcept {
        return std::hash<std::int32_t>()(d.id) ^ (std::hash<std::string>()(d.name) << 1);
    }
};
