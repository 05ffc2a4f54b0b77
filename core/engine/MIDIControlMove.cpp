/*
 * Turns a move into whole steps or into a new value of a continuous target, branching on whether
 * the variant holds a turn or a position.
 */
#include "engine/MIDIControlMove.h"

#include "config/Clamped.h"

#include <algorithm>
#include <cmath>

std::int64_t MIDIControlMove::steps(std::int64_t travel) const {
    if (const By* by = std::get_if<By>(&motion)) return by->steps;
    const To& to = std::get<To>(motion);
    if (!to.from) return 0;
    const double scale = static_cast<double>(travel);
    // Each position is rounded by itself so that small moves add up: with a travel of 10, going 0,
    // 0.04, 0.08 gives 0 and then 1 step, where rounding the differences would give 0 twice.
    return static_cast<std::int64_t>(std::round(scale * to.position) - std::round(scale * *to.from));
}

double MIDIControlMove::value(double current, double lower, double upper, double travel, std::optional<double> snap) const {
    // A step smaller than half the snap would round back to the current grid line and never move.
    const double step = std::max((upper - lower) / travel, snap.value_or(0.0));
    double x;
    if (const By* by = std::get_if<By>(&motion))
        x = current + step * static_cast<double>(by->steps);
    else
        x = lower + (upper - lower) * std::get<To>(motion).position;
    // A snap of 0 or less has no grid; rounding to it would only produce NaN.
    if (snap && *snap > 0) x = lower + std::round((x - lower) / *snap) * *snap;
    // Limiting comes last because the grid can overshoot: in 0...1 with a snap of 0.6, 1 rounds to
    // 1.2.
    return clamped(x, lower, upper);
}
