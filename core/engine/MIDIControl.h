#pragma once

#include "config/JsonCoding.h"
#include "engine/MIDIControlKind.h"

#include <compare>
#include <cstdint>
#include <string>

// One physical control of one MIDI source: a key, a controller or the pitch wheel on one
// channel. Used as a dictionary key by the forwarding routes and the application's mappings.
struct MIDIControl {
    std::int32_t source = 0;   // unique id of the source endpoint (often negative)
    std::int64_t channel = 0;  // 0-based, 0...15
    MIDIControlKind kind;
    std::int64_t number = 0;   // note or controller number; 0 for pitch bend

    // MIDI's ranges, which decoding holds stored and received controls to.
    static constexpr std::int64_t highestChannel = 15;
    static constexpr std::int64_t highestNumber = 127;

    // Display text: "Note C4" for note 60 (octave = number / 12 - 1), "CC 7", "Pitch Bend".
    // Channel and source take no part.
    std::string name() const;

    // The largest value the control sends: 16383 for pitch bend, else 127.
    std::int64_t maxValue() const { return kind == MIDIControlKind::pitchBend ? 16383 : 127; }

    bool operator==(const MIDIControl&) const = default;
    auto operator<=>(const MIDIControl&) const = default;
};

void to_json(Json& json, const MIDIControl& control);
// Refuses (JsonCoding::Failure) a channel outside 0...15 or a number outside 0...127, as any
// other malformed record.
void from_json(const Json& json, MIDIControl& control);
