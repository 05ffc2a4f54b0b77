/*
 * Eases a value towards a level, choosing the time constant afresh at each step.
 */
#include "visuals-core/SignalFollower.h"

#include "visuals-core/Easing.h"

void SignalFollower::follow(double level, double seconds) {
    // The negated test also stops a NaN frame time.
    if (!(seconds > 0)) return;
    const double timeConstant = value < level ? attack : release;
    value += (level - value) * Easing::onePole(seconds, timeConstant);
}
