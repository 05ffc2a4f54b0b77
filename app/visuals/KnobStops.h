#pragma once

#include "visuals-core/ClosedRange.h"

#include <cstdint>
#include <optional>

// Where a knob's value stops when something moves it: the settings form's slider and a MIDI
// control follow this one rule.
//
// A stepped knob stops at its anchor (its default; the lower bound when none is given), at
// every whole step from there, at both ends of its range and at 0 when the range holds it:
// a fresh setting is always a stop, steps from it land where the step says, and 0 is reached
// even where no whole number of steps leads there (−80 … 80 in steps of 15 from 20: −80, −70,
// −55, −40, −25, −10, 0, 5, 20, 35, 50, 65, 80). A continuous knob stops anywhere.
// A move by whole steps (a key's single step, a relative control's turn of one step) goes from
// stop to stop; a move by a longer stretch (a page of keys, a relative control whose travel
// step is longer than the knob's) stops at 0 and at the anchor when it would pass them.
struct KnobStops {
    // A step that is no positive number makes a continuous knob; an anchor outside the range
    // counts as none.
    KnobStops(ClosedRange<float> range, std::optional<float> step, std::optional<float> anchor = std::nullopt);

    ClosedRange<float> range;
    std::optional<float> step;  // absent: continuous
    float anchor = 0;           // within the range

    // Whether 0 lies strictly inside the range, where it is a stop of its own.
    bool holdsZeroInside() const { return range.lowerBound < 0 && range.upperBound > 0; }

    // The stop nearest to `value`, a tie going up; a value outside the range gives the nearer
    // end, one that is not a number the lower end.
    float nearest(double value) const;
    // Stepped knobs: the first stop past `value` upwards (`direction` 1) or downwards (−1), the
    // end that way when none is; a continuous knob gives that end.
    float next(double value, int direction) const;
    // Stepped knobs: the `count`-th stop from `from` upwards (negative: downwards), as that
    // many single steps of keys go, no further than the end.
    float after(float from, std::int64_t count) const;
    // Moving from `from` by a stretch that ends near `to`: the stop nearest to `to`, or 0 or
    // the anchor when the move would pass one of them on the way (the first it meets).
    float toward(float from, double to) const;

    bool operator==(const KnobStops&) const = default;
};
