/*
 * Moves a linear progress towards the wanted space and returns it eased, so a change reversed
 * midway turns back from where it stands.
 */
#include "visuals-core/UniverseSpaceFade.h"

#include "visuals-core/Easing.h"

#include <algorithm>

float UniverseSpaceFade::follow(UniverseSpace space, double elapsed) {
    const double goal = space == UniverseSpace::volume ? 1.0 : 0.0;
    double value = linear.value_or(goal);
    const double step = Easing::frameSeconds(elapsed) / seconds;
    value = value < goal ? std::min(value + step, goal) : std::max(value - step, goal);
    // The progress is stored before easing; storing the eased value would ease it again on each
    // frame.
    linear = value;
    return static_cast<float>(Easing::smoothstep(value));
}
