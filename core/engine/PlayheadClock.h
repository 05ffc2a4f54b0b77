#pragma once

#include "engine/SeqLockPair.h"

#include "engine/AudioTimeStamp.h"

#include <atomic>
#include <cstdint>
#include <optional>

// Where a set player's playhead is: the beat heard at a given host time, and the tempo.
//
// The player's render thread is the only writer of the anchor (`publish`, `clearAnchor`);
// any number of threads read `position` without locks and without ever waiting on the writer
// for longer than the few stores of one publication. A reader never combines the host time
// of one publication with the beat of another. Shared by reference (std::shared_ptr) between
// the player and the outputs that follow it.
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

    explicit PlayheadClock(double sampleRate);
    PlayheadClock(const PlayheadClock&) = delete;
    PlayheadClock& operator=(const PlayheadClock&) = delete;

    // Any thread: the last published position, or nullopt while there is no anchor or no tempo.
    std::optional<Position> position() const;

    // Render thread: `frame` (a set frame) is the frame at the first sample of the buffer with
    // this time stamp. Without a valid host time or a tempo the position is cleared instead.
    void publish(std::int64_t frame, const AudioTimeStamp& timeStamp);

    // Render thread, while the player is not playing: no position until the next publication.
    void clearAnchor();

    // The tempo as frames per beat; 0 means no tempo yet.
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
    };
    void storeAnchor(Anchor anchor);
    Anchor loadAnchor() const;

    // Sequence lock: odd while the render thread replaces the pair.
    SeqLockPair<std::uint64_t, double> anchor_{0, 0};  // host ticks, beat
    std::atomic<double> framesPerBeat_{0};
    std::atomic<double> outputLatency_{0};
};
