#pragma once

#include <cstdint>
#include <optional>

// Bar-phase arithmetic for starting a player in phase with the player it follows.
namespace PhaseAlignment {

inline constexpr double beatsPerBar = 4;

// Where beat difference x lies within a bar: in [0, 4).
double phase(double x);

// The earliest time at or after `time` whose beat (time / beatDuration) lies at the same
// place within a bar as `referenceBeat`.
double start(double time, double beatDuration, double referenceBeat);

// Where, within a buffer of `frames` frames, audio positioned at `startBeat` has to begin so
// that it is in bar phase with a reference at `referenceBeat` at the buffer's start: a
// positive offset delays it by that many frames, a negative one skips that many of its
// frames; nullopt when the point lies beyond this buffer (a later buffer will reach it).
std::optional<std::int64_t> offset(double startBeat, double referenceBeat, double framesPerBeat, std::int64_t frames);

}  // namespace PhaseAlignment
