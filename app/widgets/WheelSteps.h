#pragma once

#include "app/widgets/WheelInput.h"

#include <optional>

// Turns scroll-wheel travel into whole steps for controls that step a value (the fade
// adjustment over a timeline transition, the inspector's steppers). Each owner keeps its
// own value; main thread only.
//
// Trackpads: every 14 points of vertical travel in one direction make one step; the first
// step of a touch gesture is not continuing, later ones are. Mouse wheels: each completed
// notch (120 units of angle, however many events it takes) is one step, continuing when it
// follows the previous notch by less than 0.4 s. Where the platform reports no scroll phases
// (X11), a trackpad gesture is taken to begin after a pause of more than 0.3 s. Momentum events never step. The sign follows
// the physical direction of the fingers or wheel, whatever the natural-scrolling setting.
struct WheelSteps {
    struct Steps {
        int count = 0;          // signed number of steps
        bool continuing = false;  // continues the previous step's gesture (one undo step)
        bool operator==(const Steps&) const = default;
    };

    double travel = 0;               // precise travel in points not yet turned into steps
    bool touchStepped = false;       // the current touch gesture has already stepped
    std::optional<double> lastNotch; // time stamp in seconds of the last wheel notch
    int notchTravel = 0;             // wheel angle not yet making a notch
    std::optional<double> lastTravel;  // time stamp of the last phase-less precise event

    // Steps for one event; nullopt when it gives none.
    std::optional<Steps> steps(const WheelInput& event);

    // `value` moved by `steps` onto multiples of `multiple` (≥ 1): up, the steps-th multiple
    // above it; down (or 0), the |steps|-th multiple below it, 0 rounding it up. The result may
    // leave the caller's range; callers clamp.
    static long long value(long long value, long long steps, long long multiple);
};
