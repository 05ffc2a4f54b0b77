#pragma once

#include "engine/SeqLockRecord.h"

#include "platform/RealtimeScheduling.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// A ring of the audio a set player has produced, anchored to the host clock: the engine reads
// the mono signal heard at a given moment from it (for the band meter), and a player that
// follows another mixes the followed player's audio in from it.
//
// One writer of samples (the producer thread), one writer of the anchor (the render thread),
// any number of readers. No locks: `written` is published after the samples it covers, and
// the anchor pair is published through a sequence lock so a reader never sees half of it.
// The samples themselves are read like a sequence lock too: the writer may lap a slow reader
// and overwrite the frames it is copying, so a reader checks its window again after copying
// and gives no result when it moved.
class HeardAudio {
public:
    struct Anchor {
        std::int64_t frame = 0;
        double hostTime = 0;  // 0: not anchored yet
    };

    // writeAhead: frames the producer may write ahead of what is safe to read (its block size).
    HeardAudio(double sampleRate, std::int64_t writeAhead);

    // Producer thread: appends `frames` frames.
    void write(const float* left, const float* right, std::int64_t frames);

    // Render thread: that frame of the ring is heard at that host time. Real-time safe.
    void setAnchor(Anchor anchor);
    Anchor anchor() const;

    // The mono mix of the `frames` frames heard up to host time `hostTime`, or nullopt when
    // nothing is anchored or the window is not wholly inside the last second written.
    std::optional<std::vector<float>> mono(std::int64_t frames, double hostTime) const;

    // Readable window shared with a following player's render callback: the frame heard at
    // `hostTime`, or nullopt when not anchored.
    std::optional<std::int64_t> frameHeardAt(double hostTime) const;
    // Whether [start, end) is wholly inside the readable window right now.
    bool isReadable(std::int64_t start, std::int64_t end) const;
    // Copies frames [start, start + frames) into left and right; false (and the copy is not
    // to be used) when they were not wholly readable before the copy or were overwritten
    // during it. Real-time safe.
    bool read(std::int64_t start, std::int64_t frames, float* left, float* right) const;

    const double sampleRate;
    const std::int64_t writeAhead;
    const std::int64_t capacity;
    // Accessed sample by sample as relaxed atomics (std::atomic_ref): readers and the writer
    // may meet on a frame, and only the check after the copy tells whether it is good.
    std::vector<float> left, right;
    std::atomic<std::int64_t> written{0};

private:
    // The producer writes these on a real-time thread: kept in memory while they live.
    RealtimeScheduling::LockedRange leftLock_, rightLock_;
    SeqLockRecord<Anchor> anchor_;
};
