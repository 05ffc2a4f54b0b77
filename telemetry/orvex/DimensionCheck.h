#pragma once

#include "orvex/OrvexValue.h"

#include <string>
#include <variant>

namespace Orvex {

// Result of checking the dimensions of a series against the limits.
struct DimensionCheck {
    // The dimensions to store (empty when none were given).
    struct Valid {
        ValueMap dimensions;
        bool operator==(const Valid&) const = default;
    };
    // The series must be dropped; `limit` names the limit exceeded: "maxDimensionKeys" or
    // "maxDimensionValueLength".
    struct OverLimit {
        std::string limit;
        bool operator==(const OverLimit&) const = default;
    };

    std::variant<Valid, OverLimit> result;

    const Valid* valid() const { return std::get_if<Valid>(&result); }
    const OverLimit* overLimit() const { return std::get_if<OverLimit>(&result); }

    bool operator==(const DimensionCheck&) const = default;
};

}  // namespace Orvex
