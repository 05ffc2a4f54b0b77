#pragma once

#include <cstdint>
#include <memory>

namespace Orvex {

// Source of the random bits behind identifiers and sync jitter. The system source reads the
// kernel's cryptographically strong generator; tests inject a deterministic one.
// Implementations must be safe to call from any thread.
class RandomSource {
public:
    virtual ~RandomSource() = default;

    // 64 fresh random bits.
    virtual std::uint64_t next64() = 0;

    // A double uniformly drawn from [0, 1] with 53 bits of resolution (both ends reachable).
    double unitClosed();

    // The process-wide system source (getrandom).
    static std::shared_ptr<RandomSource> system();
};

}  // namespace Orvex
