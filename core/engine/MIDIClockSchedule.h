#pragma once

#include "engine/PlayheadClock.h"

#include <cstdint>
#include <optional>
#include <vector>

// Which MIDI beat-clock messages to send, and when, for a followed playhead: 24 clocks per
// beat, a Start on a bar line, a song position before the first clock of each later bar, a
// Stop when the playhead stops or jumps by other than whole bars. Pure: the caller feeds it
// the playhead and the time and sends what comes back.
struct MIDIClockSchedule {
    struct Message {
        enum Case { songPosition, clock, start, stop };
        Case kind = clock;
        std::int64_t position = 0;  // songPosition only: sixteenth notes since the Start

        static Message songPositionOf(std::int64_t sixteenths) { return {songPosition, sixteenths}; }
        // The MIDI 1.0 bytes: F8, FA, FC, or F2 with the position's low and high 7 bits.
        std::vector<std::uint8_t> bytes() const;
        bool operator==(const Message&) const = default;
    };

    struct Timed {
        Message message;
        double time = 0;  // host seconds at which the message is to be delivered
        bool operator==(const Timed&) const = default;
    };

    struct Batch {
        bool flush = false;  // drop what was already scheduled before sending `messages`
        std::vector<Timed> messages;
        bool operator==(const Batch&) const = default;
    };

    std::optional<std::int64_t> nextClock;  // next tick to send, 24 per beat from beat 0; none: stopped
    std::int64_t sentSinceStart = 0;

    bool isRunning() const { return nextClock.has_value(); }

    // The messages due up to `now` + `lookahead` for the playhead `position` (none: not
    // playing), each stamped with the host time of its beat (a tick already due is sent now).
    Batch advance(const std::optional<PlayheadClock::Position>& position, double now, double lookahead);

    bool operator==(const MIDIClockSchedule&) const = default;
};
