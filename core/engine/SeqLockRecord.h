#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <type_traits>

// A small record published by one writer thread and read by any number of threads, never seen
// half-written: a sequence counter is odd while the record is being replaced, and a reader
// retries until it reads an even, unchanged sequence around its loads. The writer never waits
// and takes no lock, so the render thread can publish; GCC's 16-byte atomics would lock.
template <typename Record>
class SeqLockRecord {
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) % 8 == 0);
    static constexpr std::size_t words = sizeof(Record) / 8;
    using Bits = std::array<std::uint64_t, words>;

public:
    explicit SeqLockRecord(const Record& record = {}) { store(record); }

    // The one writer thread only.
    void store(const Record& record) {
        const Bits bits = std::bit_cast<Bits>(record);
        const std::uint64_t s = sequence_.load(std::memory_order_relaxed);
        sequence_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t i = 0; i < words; ++i) words_[i].store(bits[i], std::memory_order_relaxed);
        sequence_.store(s + 2, std::memory_order_release);
    }

    // Any thread.
    Record load() const {
        while (true) {
            const std::uint64_t before = sequence_.load(std::memory_order_acquire);
            if (before & 1) continue;
            Bits bits{};
            for (std::size_t i = 0; i < words; ++i) bits[i] = words_[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) != before) continue;
            return std::bit_cast<Record>(bits);
        }
    }

private:
    std::atomic<std::uint64_t> sequence_{0};
    std::array<std::atomic<std::uint64_t>, words> words_{};
};
