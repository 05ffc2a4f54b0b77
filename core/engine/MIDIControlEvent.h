#pragma once

#include "engine/MIDIControl.h"

#include <cstdint>
#include <optional>

// One value sent by a control: a velocity (0 = release), a controller value or a 14-bit
// pitch-bend value.
struct MIDIControlEvent {
    MIDIControl control;
    std::int64_t value = 0;

    // The event carried by one 32-bit Universal MIDI Packet word of a MIDI 1.0 channel voice
    // message (type 2; the group is ignored): note off (value 0 whatever its velocity), note
    // on (a velocity of 0 reads as a release), control change or pitch bend (data 2 × 128 +
    // data 1, number 0). Any other word is no control and gives nullopt.
    static std::optional<MIDIControlEvent> fromWord(std::uint32_t word, std::int32_t source);

    // The value as a share of the control's range: value / 16383 for pitch bend, else / 127.
    double position() const;

    // True when this value presses the control: a value above 0 that is a note, or that
    // follows no value or a 0 of the same control (a controller resting at 127 is not pressed
    // again by another 127).
    bool isPress(std::optional<std::int64_t> previous) const;

    bool operator==(const MIDIControlEvent&) const = default;
};
