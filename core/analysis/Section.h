#pragma once

#include "analysis/Phase.h"
#include "config/JsonCoding.h"
#include "platform/BinaryPropertyList.h"

#include <cstdint>

// A labelled run of bars of one track: track bars startBar up to, not including, endBar.
// Callers guarantee startBar < endBar when they build one; decoding does not re-check it.
struct Section {
    Phase phase = Phase::intro;
    std::int64_t startBar = 0;
    std::int64_t endBar = 0;  // exclusive

    bool operator==(const Section&) const = default;
};

// {"phase": "groove", "startBar": 8, "endBar": 24}, all required.
void to_json(Json& json, const Section& section);
void from_json(const Json& json, Section& section);

BinaryPropertyList::Value toPropertyList(const Section& section);
void fromPropertyList(const BinaryPropertyList::Value& value, Section& section);
