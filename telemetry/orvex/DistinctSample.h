/*
 * One distinct-count series' sketch with its name and dimensions, the source of a frame's distinct
 * row.
 */
#pragma once

#include "orvex/HllBody.h"
#include "orvex/OrvexValue.h"

#include <string>

namespace Orvex {

struct DistinctSample {
    std::string name;
    ValueMap dims;
    HllBody body;

    bool operator==(const DistinctSample&) const = default;
};

}  // namespace Orvex
