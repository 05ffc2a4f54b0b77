#pragma once

#include <cstdint>
#include <optional>
#include <variant>

// What a control in a continuous mode did: an absolute control now stands at a position, or
// a relative one turned a number of steps.
struct MIDIControlMove {
    // The control stands at `position` (0...1); `from` is its previous position, absent when
    // no earlier value of the control is known.
    struct To {
        double position;
        std::optional<double> from;
        bool operator==(const To&) const = default;
    };
    // The control turned `steps` steps (negative: down).
    struct By {
        std::int64_t steps;
        bool operator==(const By&) const = default;
    };

    std::variant<To, By> motion;

    static MIDIControlMove to(double position, std::optional<double> from) { return {To{position, from}}; }
    static MIDIControlMove by(std::int64_t steps) { return {By{steps}}; }

    // Whole steps for a control that steps through discrete things, `travel` steps per full
    // travel: the count of a relative move; for an absolute one the difference of the two
    // positions scaled by `travel` and rounded (halves away from zero), 0 without a previous
    // position (the first value only establishes where the control stands).
    std::int64_t steps(std::int64_t travel) const;

    // The new value of a continuous target in [lower, upper] at `current`, moved by this move.
    // A relative step is (upper - lower) / travel, or `snap` when that is larger; an absolute
    // move goes to lower + (upper - lower) × position. With a positive snap the result is
    // rounded to the snap grid from `lower`; it is always limited to [lower, upper].
    double value(double current, double lower, double upper, double travel, std::optional<double> snap) const;

    bool operator==(const MIDIControlMove&) const = default;
};
