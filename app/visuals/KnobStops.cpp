/*
 * Finds the values a knob may rest on: whole steps counted from the anchor, both ends of the range
 * and 0 inside it. nearest snaps a value to a stop, next finds the neighbouring stop in a
 * direction, after repeats next, and toward snaps a target but halts early at 0 or the anchor.
 * Without a step, nearest only clamps and next goes straight to the end. Comparisons allow a
 * millionth of a step, so rounding errors do not create extra stops.
 */
#include "app/visuals/KnobStops.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// A step of zero, below zero or not a number counts as none.
std::optional<float> usableStep(std::optional<float> step) { return step && *step > 0 ? step : std::nullopt; }

float anchorWithin(ClosedRange<float> range, std::optional<float> anchor) {
    // An anchor that is not a number fails both comparisons and gives way to the lower bound, too.
    return anchor && *anchor >= range.lowerBound && *anchor <= range.upperBound ? *anchor : range.lowerBound;
}

}  // namespace

KnobStops::KnobStops(ClosedRange<float> range, std::optional<float> step, std::optional<float> anchor)
    : range(range), step(usableStep(step)), anchor(anchorWithin(range, anchor)) {}

float KnobStops::nearest(double value) const {
    if (std::isnan(value) || !(range.width() > 0)) return range.lowerBound;
    const double x = std::clamp(value, double(range.lowerBound), double(range.upperBound));
    if (!step) return range.clamp(float(x));
    // The whole steps from the anchor on either side, the ends and 0. The ends and 0 come
    // first, so a whole step a rounding error away gives way to their exact values.
    const double steps = std::floor((x - anchor) / double(*step));
    // In −80 … 80 with steps of 15 from 20, the value 2 lies between −10 and 5. 0 is nearer than
    // either, so it wins.
    const double below = anchor + steps * double(*step), above = anchor + (steps + 1) * double(*step);
    const double tie = 1e-6 * double(*step);
    std::optional<double> best;
    auto consider = [&](double stop) {
        if (stop < range.lowerBound || stop > range.upperBound) return;
        const double distance = std::abs(stop - x);
        if (!best) {
            best = stop;
            return;
        }
        const double bestDistance = std::abs(*best - x);
        // Of two stops equally far away the upper one wins: 12.5 between 5 and 20 gives 20.
        if (distance < bestDistance - tie || (distance <= bestDistance + tie && stop > *best + tie)) best = stop;
    };
    consider(range.lowerBound);
    consider(range.upperBound);
    if (holdsZeroInside()) consider(0);
    consider(below);
    consider(above);
    return range.clamp(float(*best));
}

float KnobStops::next(double value, int direction) const {
    const float end = direction > 0 ? range.upperBound : range.lowerBound;
    if (!step || std::isnan(value)) return end;
    const double tie = 1e-6 * double(*step);
    const double units = (value - anchor) / double(*step);
    const double whole = std::round(units);
    // A value on a step must move a whole step on. Without the tolerance, one a rounding error
    // short of its step would move only onto that step.
    const bool onGrid = std::abs(units - whole) * double(*step) <= tie;
    const double grid = anchor + (direction > 0 ? (onGrid ? whole + 1 : std::floor(units) + 1)
                                                : (onGrid ? whole - 1 : std::floor(units))) * double(*step);
    double next = end;
    // The nearest stop past the value wins. With steps of 15 from 20, going down from 3 finds −10
    // on the grid, then 0, which is closer. Where 0 is no stop, the end takes its place and
    // changes nothing.
    for (const double stop : {grid, holdsZeroInside() ? 0.0 : double(end)}) {
        const bool past = direction > 0 ? stop > value + tie && stop < next : stop < value - tie && stop > next;
        if (past) next = stop;
    }
    return next == double(end) ? end : range.clamp(float(next));
}

float KnobStops::after(float from, std::int64_t count) const {
    const int direction = count < 0 ? -1 : 1;
    float value = from;
    for (std::int64_t i = 0; i != count; i += direction) {
        const float next = this->next(value, direction);
        // next returns the same end again once there, so a large count stops early.
        if (next == value) break;  // at the end
        value = next;
    }
    return value;
}

float KnobStops::toward(float from, double to) const {
    const float reached = nearest(to);
    if (std::isnan(from) || reached == from) return reached;
    const bool up = reached > from;
    std::optional<float> met;
    // From 30 towards −25 both 0 and an anchor of 20 lie on the way, and 20 is met first. Where 0
    // is no stop, reached stands in for it and fails the strict comparison below.
    for (const float stop : {holdsZeroInside() ? 0.0f : reached, anchor}) {
        const bool between = up ? stop > from && stop < reached : stop < from && stop > reached;
        if (between && (!met || (up ? stop < *met : stop > *met))) met = stop;
    }
    return met.value_or(reached);
}
