/*
 * Moves four followers towards one audio moment, then builds both results from their new values,
 * so signals and steps of a frame always agree.
 */
#include "visuals-core/RouteDrive.h"

#include "visuals-core/Easing.h"

RouteDrive::Result RouteDrive::follow(const LineMoment& moment, double seconds) {
    const double dt = Easing::frameSeconds(seconds);
    push.follow(moment.pulse, dt);
    low.follow(moment.low, dt);
    mid.follow(moment.mid, dt);
    high.follow(moment.high, dt);
    // With dt 0.05 at 120 bpm, beats is 0.1, and a low follower at 0.5 then gives 0.05 steps.
    const double beats = moment.isSounding ? dt * moment.bpm / 60 : 0.0;
    Result result;
    result.signals = {static_cast<float>(push.value), static_cast<float>(low.value), static_cast<float>(mid.value),
                      static_cast<float>(high.value)};
    result.steps = {static_cast<float>(push.value * beats / LineMoment::pulsePerBeat), static_cast<float>(low.value * beats),
                    static_cast<float>(mid.value * beats), static_cast<float>(high.value * beats)};
    return result;
}
