#pragma once

#include "orvex/OrvexValue.h"

#include <string>

namespace Orvex {

// One recording on a metric handle, as a tracer sees it.
struct MeasureRecord {
    std::string type;  // "counter", "gauge", "histogram" or "distinct"
    std::string name;
    ValueMap dims;
    std::string op;    // "inc", "add", "set" or "observe"
    double value = 0;
    ValueMap attrs;
    bool noop = false;  // the handle was a no-op because the series was refused

    bool operator==(const MeasureRecord&) const = default;
};

}  // namespace Orvex
