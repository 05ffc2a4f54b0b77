#pragma once

#include "set/MixGains.h"
#include "set/PlacedEntry.h"

#include <utility>

// The gains of one placed track at any set bar: the fade-in and band-swap ramps of the
// transition into it (its own entry) and the fade-out and band drops of the transition out
// of it (the next entry). Everywhere else all four gains are 1. The renderer applies these
// per audio block and the timeline draws them per pixel, so what is drawn is what is heard.
//
// Pure functions of the values passed in: no allocation, no lock, callable from any thread,
// including the audio thread. `next` is the entry after `entry` in the layout, or nullptr for
// the last track; `bar` is a set bar and may hold fractions (one beat is 0.25 bar).
namespace TransitionCurves {

// Volume, low, mid and high gain of `entry` at `bar`.
MixGains gains(const PlacedEntry& entry, const PlacedEntry* next, double bar) noexcept;

// The same computation, giving only (volume, low gain).
std::pair<float, float> levels(const PlacedEntry& entry, const PlacedEntry* next, double bar) noexcept;

}  // namespace TransitionCurves
