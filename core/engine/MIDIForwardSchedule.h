#pragma once

#include "engine/MIDIControl.h"
#include "engine/MIDIRoute.h"
#include "engine/PlayheadClock.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The forwarding rule of one source's messages, and the presses that wait for their releases.
// Each press (a note, or a control given a grid) remembers the delay and transpose it was
// sent with, so that its release keeps them even when the routes change in between: note
// lengths and pairs stay intact.
struct MIDIForwardSchedule {
    struct Held {
        double delay = 0;            // seconds
        std::int64_t transpose = 0;  // semitones
        bool operator==(const Held&) const = default;
    };
    // Keyed by the control with the press's untransposed number.
    std::map<MIDIControl, Held> held;

    struct Send {
        std::uint32_t word = 0;  // a MIDI 1.0 channel voice word, as it goes out
        double time = 0;         // host seconds
        bool operator==(const Send&) const = default;
    };

    // What goes out for the message words `words` of `route`'s source that arrived at `now`:
    // channel voice messages only (system, utility and MIDI 2.0 words are dropped); presses
    // delayed to their grid on `grid` (none: at once) with `tolerance`; notes transposed, and
    // dropped when that leaves 0...127.
    std::vector<Send> forward(const MIDIRoute& route, const std::vector<std::uint32_t>& words, double now,
                              const std::optional<PlayheadClock::Position>& grid, double tolerance);

    bool operator==(const MIDIForwardSchedule&) const = default;
};
