#pragma once

#include "config/JsonCoding.h"
#include "engine/MIDIQuantize.h"

#include <cstdint>
#include <optional>

// How one forwarded control is treated: presses delayed to its own grid (or sent at once
// when absent) and notes transposed by a number of semitones.
struct MIDIForwardedControl {
    std::optional<MIDIQuantize> quantize;
    std::int64_t transpose = 0;

    bool operator==(const MIDIForwardedControl&) const = default;
};

void to_json(Json& json, const MIDIForwardedControl& control);
void from_json(const Json& json, MIDIForwardedControl& control);
