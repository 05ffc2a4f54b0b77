#pragma once

#include "orvex/JSONValue.h"

#include <cstdint>
#include <string>

namespace Orvex {

struct EventSample {
    std::int64_t time = 0;  // ms since 1970
    std::string name;
    JSONValue::Object attrs;  // empty: none

    bool operator==(const EventSample&) const = default;
};

}  // namespace Orvex
