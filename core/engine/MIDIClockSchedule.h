#pragma once

#include "engine/PlayheadClock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Which MIDI beat-clock messages to send, and when, for a followed playhead: 24 clocks per
// beat, a Start on a bar line, a song position before the first clock of each later bar, a
// Stop where the sound stops when the player pauses or stops, and a Stop at once when the
// playhead jumps by other than whole bars. Pure: the caller feeds it the playhead and the time
// and sends what comes back.
//
// Only the playhead tells a jump: while its span goes on (PlayheadClock), a caller that comes
// late still owes the clocks it missed and sends them at once, or, more than a sixteenth note
// behind, skips them and says with a song position where the clock goes on. It never stops
// the clock for its own lateness. Nor for the music's: how far a new span jumped is what the
// playhead counted (PlayheadClock::Reading::jumped), so a dropout, which only delays the
// music, and a change of tempo never stop it; the clocks wait for the music or catch up.
//
// A span is read before it is heard (its first beat lies ahead by the output latency), so a
// new span that goes on from the beat of the one before (a change of tempo) takes over only
// from the moment it is heard: the clocks up to then keep the tempo of what sounds until then,
// and the clock's tempo moves exactly when, and as far as, the sound's does.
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
        // Drop what was already scheduled for this host time or later (minus infinity: all of
        // it) before sending `messages`.
        std::optional<double> flushFrom;
        std::vector<Timed> messages;
        bool operator==(const Batch&) const = default;
    };

    // What the followed playhead says now, as the caller read it (both host times already
    // moved by the caller's offset).
    struct Playhead {
        std::optional<PlayheadClock::Reading> reading;  // none: it plays nothing now
        std::optional<PlayheadClock::Ending> ending;    // how its last span ended
    };

    // Clocks owed beyond this many are skipped rather than sent at once: a sixteenth note, the
    // step of a song position.
    static constexpr std::int64_t maxOwedTicks = 6;
    // Room made up front for the earlier spans, so that a running clock does not allocate for
    // them.
    static constexpr std::size_t earlierCapacity = 32;

    MIDIClockSchedule() { earlier.reserve(earlierCapacity); }

    std::optional<std::int64_t> nextClock;  // next tick to send, 24 per beat from beat 0; none: stopped
    std::int64_t sentSinceStart = 0;        // ticks counted since the Start (skipped ones too)
    std::optional<PlayheadClock::Reading> followed;  // what the ticks were last scheduled on
    // Earlier spans that `followed` goes on from without a jump, oldest first, each still heard
    // from its `from` (the first's: any time) until the next one's, the last until `since`.
    struct Heard {
        PlayheadClock::Position position;
        double from = 0;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> earlier;
    double since = 0;  // host time from which `followed`'s span is heard
    std::optional<double> stopsAt;          // where the followed span's sound stops, once it ended
    bool announce = false;                  // a song position goes before the next clock

    bool isRunning() const { return nextClock.has_value(); }

    // The messages due up to `now` + `lookahead` for the playhead, each stamped with the host
    // time of its beat (a tick already due is sent now).
    Batch advance(const Playhead& playhead, double now, double lookahead);

    bool operator==(const MIDIClockSchedule&) const = default;

private:
    // Appends the ticks from `nextClock` whose time is at most `until` (before `end`, when
    // given), catching up first when the caller is far behind `now`. Times come from `p`, or
    // from the earlier spans for the times they are still heard.
    void sendTicks(Batch& batch, const PlayheadClock::Position& p, double now, double until,
                   std::optional<double> end = std::nullopt);
    void stopNow(Batch& batch, double now);
    // The host time of tick k, and the tick heard at host time t, on `p` after the earlier
    // spans.
    double timeOfTick(const PlayheadClock::Position& p, std::int64_t k) const;
    double tickAtTime(const PlayheadClock::Position& p, double t) const;
};
