#pragma once

#include "engine/PlayheadClock.h"

#include <cstdint>
#include <optional>

// Which eighth notes get a sync pulse and where they fall in each buffer. Pulses are
// counted so that pulses 0, 8, 16, ... fall on bar lines: after a start, a stop or a jump the
// train waits for the first eighth that keeps the count in bar phase. Render thread only;
// allocation-free.
struct SyncPulseSchedule {
    static constexpr double pulseSeconds = 0.005;

    std::optional<std::int64_t> nextPulse;  // eighth note (2 per beat from beat 0) of the next pulse
    std::int64_t sent = 0;                  // pulses written so far; never reset
    std::int64_t remaining = 0;             // frames of a cut-off pulse still to write

    // Writes `frames` frames of the pulse train into `into` (full scale 1.0, else 0). heardAt:
    // host time in seconds at which the first frame is heard; position: the followed playhead
    // (with any offset already added to its host time), nullopt while it does not play.
    void render(float* into, std::int64_t frames, double heardAt, double sampleRate,
                const std::optional<PlayheadClock::Position>& position);

    bool operator==(const SyncPulseSchedule&) const = default;
};
