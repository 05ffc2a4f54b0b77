/*
 * Keeps one space and its amount, and changes the space only when the amount has come down to 0,
 * so two spaces are never drawn together.
 */
#include "visuals-core/LineSpaceFade.h"

#include "visuals-core/Easing.h"

#include <algorithm>

LineSpaceFade::Result LineSpaceFade::follow(LineSpace wanted, double elapsed) {
    const double step = Easing::frameSeconds(elapsed) / seconds;
    if (wanted == space) {
        linear = std::min(linear + step, 1.0);
    } else {
        linear -= step;
        if (linear <= 0) {
            space = wanted;
            // Drops the overshoot, so the new space starts its rise from exactly 0 on the next
            // call.
            linear = 0;
            return {space, 0};
        }
    }
    return {space, static_cast<float>(Easing::smoothstep(linear))};
}
