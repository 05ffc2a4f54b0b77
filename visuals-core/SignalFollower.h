#pragma once

// A level follower with its own rise and fall times: the value moves towards each new level
// by one one-pole step, with the attack time while it rises and the release time while it
// falls. The scenes keep four of them in their `RouteDrive`.
struct SignalFollower {
    double attack = 0;   // seconds, time constant while the value is below the level
    double release = 0;  // seconds, time constant otherwise
    double value = 0;    // starts at 0

    SignalFollower(double attackSeconds, double releaseSeconds) : attack(attackSeconds), release(releaseSeconds) {}

    // Moves `value` towards `level` over `seconds` (a frame of 0 or less moves nothing):
    // value += (level − value) × (1 − e^(−dt/τ)).
    void follow(double level, double seconds);

    bool operator==(const SignalFollower&) const = default;
};
