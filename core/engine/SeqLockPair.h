#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// Two values published together by one writer thread and read by any number of threads, never
// seen half-written: a sequence counter is odd while the pair is being replaced, and a reader
// retries until it reads an even, unchanged sequence around its two loads. The writer never
// waits and takes no lock, so the render thread can publish; GCC's 16-byte atomics would lock.
template <typename First, typename Second>
class SeqLockPair {
public:
    SeqLockPair(First first, Second second) : first_(first), second_(second) {}

    // The one writer thread only.
    void store(First first, Second second) {
        const std::uint64_t s = sequence_.load(std::memory_order_relaxed);
        sequence_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        first_.store(first, std::memory_order_relaxed);
        second_.store(second, std::memory_order_relaxed);
        sequence_.store(s + 2, std::memory_order_release);
    }

    // Any thread.
    std::pair<First, Second> load() const {
        while (true) {
            const std::uint64_t before = sequence_.load(std::memory_order_acquire);
            if (before & 1) continue;
            std::pair<First, Second> value{first_.load(std::memory_order_relaxed), second_.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) return value;
        }
    }

private:
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<First> first_;
    std::atomic<Second> second_;
};
