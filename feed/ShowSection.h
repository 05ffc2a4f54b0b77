#pragma once

#include "feed/ShowPhase.h"
#include "config/JsonCoding.h"

#include <cstdint>

// One song phase of a placed track, in set bars [startBar, endBar).
struct ShowSection {
    ShowPhase phase;
    std::int64_t startBar = 0;
    std::int64_t endBar = 0;

    // The value a decoder fills in; decoded sections are not checked.
    ShowSection() = default;
    // Requires startBar < endBar; a violation stops the program.
    ShowSection(ShowPhase phase, std::int64_t startBar, std::int64_t endBar);

    bool operator==(const ShowSection&) const = default;
};

void to_json(Json& json, const ShowSection& section);
void from_json(const Json& json, ShowSection& section);
