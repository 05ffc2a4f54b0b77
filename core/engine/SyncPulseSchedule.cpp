/*
 * Turns a playhead position into samples: it finishes a pulse cut off by the previous buffer,
 * works out in eighth notes where this buffer starts, chooses a new next pulse if the old one no
 * longer fits, then writes pulses until one falls beyond the end.
 */
#include "engine/SyncPulseSchedule.h"

#include <algorithm>
#include <cmath>

void SyncPulseSchedule::render(float* into, std::int64_t frames, double heardAt, double sampleRate,
                               const std::optional<PlayheadClock::Position>& position) {
    if (frames < 0) frames = 0;
    std::fill(into, into + frames, 0.0f);

    const std::int64_t carried = std::min(frames, remaining);
    std::fill(into, into + carried, 1.0f);
    remaining -= carried;

    const double e0 = position ? 2 * position->beat : 0;
    const double r = position ? 2 * position->beatsPerSecond : 0;
    const double m = e0 + (heardAt - (position ? position->hostTime : 0)) * r;
    // Without a playing position (or with one that is no number) the train stops.
    if (!position || !(r > 0) || !std::isfinite(m) || !(sampleRate > 0) || std::abs(m) > 1e15) {
        nextPulse.reset();
        return;
    }

    if (!nextPulse || m - 0.25 > static_cast<double>(*nextPulse) || m + 1.25 < static_cast<double>(*nextPulse)) {
        const auto a = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(m)));
        // Keeps `nextPulse` and `sent` equal modulo 8: with 3 sent and 8 as the first eighth, -5
        // becomes 3 and the next pulse is 11.
        std::int64_t phase = (sent - a) % 8;
        if (phase < 0) phase += 8;
        nextPulse = a + phase;
    }

    const std::int64_t length = std::llround(sampleRate * pulseSeconds);
    while (true) {
        const double n = static_cast<double>(*nextPulse);
        std::int64_t i = std::llround((position->hostTime + (n - e0) / r - heardAt) * sampleRate);
        if (i < 0) {
            if (frames == 0) break;
            i = 0;  // a late pulse plays at once, in full length
        }
        if (i >= frames) break;
        const std::int64_t k = std::min(frames - i, length);
        std::fill(into + i, into + i + k, 1.0f);
        // At 48000 Hz a pulse has 240 frames; one starting at frame 400 of 512 gets 112 now and
        // 128 in the next call.
        remaining = length - k;
        ++sent;
        ++*nextPulse;
    }
}
