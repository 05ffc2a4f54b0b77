#pragma once

#include "engine/MIDIControlMove.h"

#include <cstdint>
#include <optional>

// The moves of the MIDI suites' tables: `by(3)` for a relative control, `to(0.75, 0.5)` for an
// absolute one (its first value without `from`).
namespace MIDITest {

inline MIDIControlMove by(std::int64_t steps) { return MIDIControlMove::by(steps); }
inline MIDIControlMove to(double position, std::optional<double> from = std::nullopt) {
    return MIDIControlMove::to(position, from);
}

}  // namespace MIDITest
