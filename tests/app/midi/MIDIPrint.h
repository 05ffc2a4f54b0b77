#pragma once

#include "app/midi/MIDIAction.h"
#include "app/midi/MIDIBinding.h"

#include <ostream>

// Failure messages show MIDI records in their stored form.
inline void PrintTo(const MIDIAction& action, std::ostream* os) { *os << JsonCoding::write(Json(action)); }
inline void PrintTo(const MIDIBinding& binding, std::ostream* os) { *os << JsonCoding::write(Json(binding)); }
