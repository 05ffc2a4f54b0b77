#pragma once

#include "visuals-core/LineSpace.h"

// Fades the lines' space out and the new one in when the user changes `space`: the shown
// space goes down in up to 0.6 s, then the wanted one comes up in 0.6 s; a change back before
// the fade-out ends turns it round at once. At start the flat space fades in from 0. The line
// renderer owns one and calls `follow` once a frame on the main thread.
struct LineSpaceFade {
    LineSpace space = LineSpace::flat;  // the space drawn
    double linear = 0;                  // its unsmoothed amount 0 … 1

    static constexpr double seconds = 0.6;  // of a fade one way

    struct Result {
        LineSpace space;
        float amount = 0;  // smoothstepped, 0 … 1
        bool operator==(const Result&) const = default;
    };

    // The space to draw and how much of it after `elapsed` seconds towards `wanted`
    // (a frame of 0 seconds or less moves nothing).
    Result follow(LineSpace wanted, double elapsed);
};
