/*
 * Passes stereo frames from one writing thread to one reading thread without locks. Two counters
 * that only grow describe the fill: their difference is what waits to be taken, their remainder by
 * the capacity is the ring index. Each side publishes its own counter with release after touching
 * the samples, and the other loads it with acquire.
 */
#include "engine/OutputTap.h"

#include "feed/Precondition.h"

#include <algorithm>

namespace {

std::int64_t checkedCapacity(std::int64_t capacity) {
    precondition(capacity > 0, "an output tap holds at least one frame");
    return capacity;
}

}  // namespace

OutputTap::OutputTap(std::int64_t capacity)
    : capacity(checkedCapacity(capacity)), samples_(static_cast<std::size_t>(2 * capacity), 0.0f) {}

void OutputTap::write(const float* left, const float* right, std::int64_t frames) noexcept {
    if (frames <= 0) return;
    const std::int64_t w = written_.load(std::memory_order_relaxed);
    const std::int64_t r = read_.load(std::memory_order_acquire);
    // Written as a comparison of counts that cannot overflow, whatever `frames` is.
    if (frames > capacity - (w - r)) return;
    float* ring = samples_.data();
    std::int64_t index = w % capacity;
    for (std::int64_t i = 0; i < frames; ++i) {
        ring[2 * index] = left[i];
        ring[2 * index + 1] = right[i];
        if (++index == capacity) index = 0;
    }
    written_.store(w + frames, std::memory_order_release);
}

void OutputTap::startAtWritePosition() noexcept {
    read_.store(written_.load(std::memory_order_acquire), std::memory_order_release);
}

std::int64_t OutputTap::take(std::span<float> into) noexcept {
    const std::int64_t a = read_.load(std::memory_order_relaxed);
    const std::int64_t w = written_.load(std::memory_order_acquire);
    // Whole frames only: a span of 7 floats takes 3 frames and its last float stays untouched.
    const std::int64_t room = static_cast<std::int64_t>(into.size() / 2);
    const std::int64_t n = std::min({w - a, capacity, room});
    if (n <= 0) return 0;
    const float* ring = samples_.data();
    std::int64_t index = a % capacity;
    for (std::int64_t i = 0; i < n; ++i) {
        into[2 * i] = ring[2 * index];
        into[2 * i + 1] = ring[2 * index + 1];
        if (++index == capacity) index = 0;
    }
    // Moved only after the copy, since this store lets the writer reuse those slots.
    read_.store(a + n, std::memory_order_release);
    return n;
}
