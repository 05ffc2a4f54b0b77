#pragma once

#include "orvex/OrvexValue.h"

#include <string>

namespace Orvex {

// One recorded event, as a tracer sees it.
struct EventRecord {
    std::string name;
    ValueMap attrs;
    bool dropped = false;  // the event did not fit the event buffer

    bool operator==(const EventRecord&) const = default;
};

}  // namespace Orvex
