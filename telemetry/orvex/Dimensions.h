#pragma once

#include "orvex/DimensionCheck.h"
#include "orvex/OrvexValue.h"

#include <cstdint>
#include <string>

// Checking, keying and merging the dimensions of a metric series.
namespace Orvex::Dimensions {

// Empty dimensions are valid. More keys than `maxKeys` are over the limit (nothing else is
// looked at). A non-finite number throws "dimension <key> must be string, number, or
// boolean"; a value whose text is longer than `maxValueLength` UTF-16 units is over the limit.
DimensionCheck validate(const ValueMap& dimensions, std::int64_t maxKeys, std::int64_t maxValueLength);

// The canonical text of the dimensions, part of every series key: "key=value" entries in
// ascending key order joined by line feeds; empty for empty dimensions. Numbers must be finite.
std::string dimKey(const ValueMap& dimensions);

// `base` with every entry of `extra` added, `extra` winning on a shared key.
ValueMap merge(const ValueMap& base, const ValueMap& extra);

}  // namespace Orvex::Dimensions
