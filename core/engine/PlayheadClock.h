#pragma once

#include "engine/SeqLockRecord.h"

#include "engine/AudioTimeStamp.h"

#include <atomic>
#include <cstdint>
#include <optional>

// Where a set player's playhead is: the beat heard at a given host time, and the tempo.
//
// The player's render thread is the only writer of the anchor (`publish`, `end`,
// `clearAnchor`); any number of threads read it without locks and without ever waiting on the
// writer for longer than the few stores of one publication. A reader never combines the host
// time of one publication with the beat of another. Shared by reference (std::shared_ptr)
// between the player and the outputs that follow it.
//
// Publications come in spans: within one span the set frames of each buffer follow the last
// frame taken in the buffer before, so the playhead moved on by itself; a start, a seek or a
// jump begins a new span. A follower that reads late, or a time stamp that moved, leaves the
// span as it is, so followers tell a jump of the playhead from their own lateness by the span.
//
// Spans that follow each other without a stop belong to one play, and the clock counts how far
// the playhead jumped within it: each new span adds its first beat minus the beat where the
// span before it left off. A change of tempo re-bases the frames but jumps nowhere, a move by
// whole bars jumps by whole bars, and neither depends on when the buffers were heard: a
// dropout (the sound server late, the ring run short) delays the music without jumping it.
class PlayheadClock {
public:
    // The playhead at one moment. The beat heard at host time t is
    // beat + (t - hostTime) * beatsPerSecond.
    struct Position {
        double beat = 0;            // beats since the start of the set, 4 to a bar; may be negative
        double hostTime = 0;        // host time in seconds
        double beatsPerSecond = 0;

        double beatAt(double time) const { return beat + (time - hostTime) * beatsPerSecond; }
        bool operator==(const Position&) const = default;
    };

    // A position and the span it belongs to (spans are numbered from 1 upwards).
    struct Reading {
        Position position;
        std::uint64_t span = 0;
        // The first span of the play this one belongs to: a start after a stop, or after a
        // publication that did not say where the set goes on, begins a play.
        std::uint64_t play = 0;
        // Beats the playhead jumped within the play up to this span (see the class comment).
        double jumped = 0;
        bool operator==(const Reading&) const = default;
    };

    // How a span ended while its sound was still on the way to the listener: the host time at
    // which the first frame after it (silence) is heard, that is where its sound stops.
    struct Ending {
        std::uint64_t span = 0;
        double hostTime = 0;
        bool operator==(const Ending&) const = default;
    };

    explicit PlayheadClock(double sampleRate);
    PlayheadClock(const PlayheadClock&) = delete;
    PlayheadClock& operator=(const PlayheadClock&) = delete;

    // Any thread: the last published position, or nullopt while there is no anchor or no tempo.
    std::optional<Position> position() const;
    // Any thread: the same with its span.
    std::optional<Reading> read() const;
    // Any thread: how the last span that ended by a pause or stop ended; nullopt when the last
    // one ended at once (`clearAnchor`, a buffer without host time) or none has ended yet.
    // Kept while a later span plays, until that one ends.
    std::optional<Ending> ending() const;

    // Render thread: `frame` (a set frame) is the frame at the first sample of the buffer with
    // this time stamp; `next`, when known, the set frame after the last one this buffer takes
    // from the set. A publication whose frame is the `next` of the one before continues its
    // span; any other begins a new span. Without a valid host time or a tempo the position is
    // cleared instead, and the span ends at once.
    void publish(std::int64_t frame, const AudioTimeStamp& timeStamp, std::optional<std::int64_t> next = std::nullopt);

    // Render thread, on a buffer that plays none of the set: no position until the next
    // publication; a span published until now ends where this buffer is heard (`ending`).
    void end(const AudioTimeStamp& timeStamp);

    // The render thread, or another while no render call can come: no position until the next
    // publication, and the span ends at once (its sound is gone now).
    void clearAnchor();

    // The tempo as frames per beat; 0 means no tempo yet. Positions take it from the next
    // publication on.
    void setFramesPerBeat(double framesPerBeat);
    double framesPerBeat() const;

    // Seconds from a buffer's device time stamp to the moment it is heard.
    void setOutputLatency(double seconds);
    double outputLatency() const;

    const double sampleRate;

private:
    struct Anchor {
        std::uint64_t hostTicks = 0;  // 0: no position
        double beat = 0;
        std::uint64_t span = 0;
        // The tempo the anchored buffer plays at. A tempo that changes after it was published
        // takes effect with the next publication: the anchor lies ahead of now by the output
        // latency, and the time up to it still sounds at this one.
        double framesPerBeat = 0;
        std::uint64_t play = 0;
        double jumped = 0;
    };
    struct End {
        std::uint64_t span = 0;       // 0: no ending
        std::uint64_t hostTicks = 0;
    };
    void endAt(End end);

    SeqLockRecord<Anchor> anchor_;
    SeqLockRecord<End> ending_;
    std::atomic<double> framesPerBeat_{0};
    std::atomic<double> outputLatency_{0};
    // The writer's own: the frame a publication must start at to continue the span, and the
    // beat that frame is at the tempo it was published with (where the span left off).
    std::optional<std::int64_t> continuation_;
    std::optional<double> reached_;
    std::uint64_t span_ = 0;
    std::uint64_t play_ = 0;
    double jumped_ = 0;
};
