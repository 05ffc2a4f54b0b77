#pragma once

#include "orvex/Distinct.h"
#include "orvex/HllBody.h"
#include "orvex/OrvexValue.h"

#include <array>
#include <cstdint>
#include <string>

namespace Orvex {

// A distinct-count sketch of precision 9 (512 one-byte registers). Values are hashed with the
// privacy salt and never kept; the receiving service estimates the count from the registers.
class HyperLogLog final : public Distinct {
public:
    static constexpr std::int64_t precision = 9;
    static constexpr std::size_t registerCount = 512;

    // `privacySalt` must not be empty (resolved settings guarantee it).
    HyperLogLog(std::string name, ValueMap dims, std::string privacySalt)
        : name(std::move(name)), dims(std::move(dims)), privacySalt(std::move(privacySalt)) {}

    // Ignores the empty value. Otherwise raises one register to the value's rank and marks
    // the sketch dirty, whether or not a register changed.
    void add(std::string_view value) override;

    // Takes the larger of each register and the body's. Throws "distinct merge requires
    // precision 9" or "distinct merge requires 512 registers"; dirty only when a register grew.
    void merge(const HllBody& body);

    HllBody body() const;
    void reset();

    const std::string name;
    const ValueMap dims;
    const std::string privacySalt;
    std::array<std::uint8_t, registerCount> registers{};
    bool dirty = false;
};

}  // namespace Orvex
