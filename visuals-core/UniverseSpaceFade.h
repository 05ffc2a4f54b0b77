#pragma once

#include "visuals-core/UniverseSpace.h"

#include <optional>

// Eases the universe between the flat and the volume space: a whole change takes 1.5 s; the
// first call takes the space at once. The universe renderer owns one and calls `follow` once
// a frame on the main thread.
struct UniverseSpaceFade {
    std::optional<double> linear;  // progress from flat (0) to volume (1); absent before the first call

    static constexpr double seconds = 1.5;  // of a whole change

    // The smoothstepped progress towards `space` after `elapsed` seconds (0 or less moves
    // nothing).
    float follow(UniverseSpace space, double elapsed);
};
