/*
 * Replaces time and chance with values a test controls, and turns a thrown library error into text
 * that can be compared. The clock's two readings are atomic, so another thread may read them while
 * a test moves them.
 */
#pragma once

#include "orvex/Clock.h"
#include "orvex/OrvexError.h"
#include "orvex/RandomSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A clock the test moves by hand.
class ManualClock final : public Orvex::Clock {
public:
    explicit ManualClock(std::int64_t wall = 1'700'000'000'000, double monotonic = 1000) : wall_(wall), mono_(monotonic) {}
    std::int64_t wallMs() const override { return wall_.load(); }
    double monotonicMs() const override { return mono_.load(); }
    // Moves the wall clock alone, as a correction of the system time would; the monotonic reading
    // stays.
    void setWall(std::int64_t ms) { wall_ = ms; }
    void advance(std::int64_t ms) {
        wall_ += ms;
        mono_ = mono_.load() + static_cast<double>(ms);
    }

private:
    std::atomic<std::int64_t> wall_;
    std::atomic<double> mono_;
};

// A deterministic random source (splitmix64).
class SeededRandom final : public Orvex::RandomSource {
public:
    // Equal seeds give equal sequences, so a failing run can be repeated.
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next64() override {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// The message of the OrvexError `body` throws, or "<no error>".
inline std::string errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Orvex::OrvexError& e) {
        return e.message();
    }
    return "<no error>";
}
