/*
 * Turns a value into text, testing string and Boolean first so only numbers reach JSON::number.
 */
#include "orvex/OrvexValue.h"

#include "orvex/JSON.h"

namespace Orvex {

std::string OrvexValue::text() const {
    if (const auto* s = asString()) return *s;
    if (const auto* b = asBool()) return *b ? "true" : "false";
    return JSON::number(*asNumber());
}

}  // namespace Orvex
