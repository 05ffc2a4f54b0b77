#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

// A copy of the main player's final output for one outside listener, and the listener's wish
// to silence the engine's own device.
//
// A single-producer/single-consumer ring of interleaved stereo frames (left, right): the main
// player's render callback writes what it plays, the tap server's sender thread takes it and
// streams it. Frame p of the stream lives at ring index p modulo `capacity`. `written` and
// `read` count frames since creation; only the render thread advances `written`, only the
// sender moves `read`. The ring keeps running across main players: each new one writes into
// the same tap.
//
// The render side never allocates, locks, blocks or throws: a block that does not fit is
// dropped whole and the listener hears a gap.
class OutputTap {
public:
    // What the current listener asked for. `none` whenever no listener is connected.
    enum class Mode : std::int64_t {
        none = 0,           // no listener: the render thread does not write the ring
        listen = 1,         // the listener hears the output; the device keeps playing
        listenAndMute = 2,  // the listener hears the output; the device output is silenced
    };

    // `capacity` frames, above 0 (anything else stops the program).
    explicit OutputTap(std::int64_t capacity);
    OutputTap(const OutputTap&) = delete;
    OutputTap& operator=(const OutputTap&) = delete;

    const std::int64_t capacity;

    // ---- Render thread ----

    // Stores `frames` frames of the two channels after the last written frame, unless the
    // block would overrun frames not yet taken: then the whole block is dropped. `frames`
    // must not be negative. Never waits.
    void write(const float* left, const float* right, std::int64_t frames) noexcept;

    // The listener's mode, read without a lock.
    Mode mode() const noexcept { return static_cast<Mode>(mode_.load(std::memory_order_acquire)); }

    // The gain last applied to the device output (1 or 0 once a ramp has finished). Owned by
    // the render thread; 1 at creation.
    float deviceGain() const noexcept { return deviceGain_; }
    void setDeviceGain(float gain) noexcept { deviceGain_ = gain; }

    // ---- Sender side (one thread at a time) ----

    // Frames written since creation.
    std::int64_t written() const noexcept { return written_.load(std::memory_order_acquire); }
    // Frames taken (or skipped) since creation.
    std::int64_t read() const noexcept { return read_.load(std::memory_order_acquire); }

    // Skips everything written so far: the next `take` returns only audio written after now.
    void startAtWritePosition() noexcept;

    // Copies the oldest frames not yet taken, interleaved, into `into` (as many whole frames
    // as fit, at most `capacity`) and marks them taken. Returns the number of frames copied.
    std::int64_t take(std::span<float> into) noexcept;

    // Set by the tap server under its reader lock; read by the render thread.
    void setMode(Mode mode) noexcept { mode_.store(static_cast<std::int64_t>(mode), std::memory_order_release); }

private:
    std::vector<float> samples_;  // 2 x capacity, interleaved
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> read_{0};
    std::atomic<std::int64_t> mode_{0};
    float deviceGain_ = 1.0f;
};
