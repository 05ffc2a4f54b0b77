/*
 * Adds up vertical wheel travel across events and releases it as whole steps. Precise deltas and
 * notched wheels take separate paths with separate state, so one instance has to see a control's
 * events in order.
 */
#include "app/widgets/WheelSteps.h"

#include <cmath>

namespace {

constexpr double pointsPerStep = 14;
constexpr int angleUnitsPerNotch = 120;
constexpr double continuingNotchSeconds = 0.4;
constexpr double phaselessGestureGapSeconds = 0.3;

}  // namespace

std::optional<WheelSteps::Steps> WheelSteps::steps(const WheelInput& event) {
    if (event.phase == WheelInput::Phase::momentum) return std::nullopt;
    const double delta = event.inverted ? -event.delta.y() : event.delta.y();

    if (event.hasPreciseDeltas) {
        bool begins = event.phase == WheelInput::Phase::began;
        if (event.phase == WheelInput::Phase::none) {
            begins = !lastTravel || event.timestamp - *lastTravel > phaselessGestureGapSeconds;
            lastTravel = event.timestamp;
        }
        if (begins) {
            travel = 0;
            touchStepped = false;
        }
        travel += delta;
        // Truncation rounds towards zero, so both directions need the full distance: 30 points
        // give 2 steps and leave 2, −20 give −1 and leave −6.
        const auto count = static_cast<int>(std::trunc(travel / pointsPerStep));
        if (count == 0) return std::nullopt;
        travel -= count * pointsPerStep;
        const bool continuing = touchStepped;
        touchStepped = true;
        return Steps{count, continuing};
    }

    // A purely horizontal event stops here; its zero would otherwise count as a change of
    // direction and clear a partly turned notch.
    if (event.delta.y() == 0) return std::nullopt;
    // A high-resolution wheel sends a notch in several smaller events; a turn the other way
    // starts a new notch.
    const int units = static_cast<int>(std::lround(delta));
    if ((units > 0) != (notchTravel > 0)) notchTravel = 0;
    notchTravel += units;
    if (std::abs(notchTravel) < angleUnitsPerNotch) return std::nullopt;
    notchTravel = 0;
    const bool continuing = lastNotch.has_value() && event.timestamp - *lastNotch < continuingNotchSeconds;
    lastNotch = event.timestamp;
    return Steps{delta > 0 ? 1 : -1, continuing};
}

// Integer division rounds down, so moving down first rounds the value up. With multiple 4, one
// step takes 7 up to 8 or down to 4, and 8 up to 12 or down to 4.
long long WheelSteps::value(long long value, long long steps, long long multiple) {
    if (steps > 0) return multiple * (value / multiple + steps);
    return multiple * ((value + multiple - 1) / multiple + steps);
}
