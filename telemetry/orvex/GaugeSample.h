#pragma once

#include "orvex/OrvexValue.h"

#include <cstdint>
#include <string>

namespace Orvex {

struct GaugeSample {
    std::string name;
    ValueMap dims;
    double value = 0;
    std::int64_t timestamp = 0;  // ms since 1970 of the last set

    bool operator==(const GaugeSample&) const = default;
};

}  // namespace Orvex
