#pragma once

// A pair of values of an outgoing and an incoming thing: sketches, tracks, rule seeds, clocks.
// `from` is what the picture leaves, `to` what it goes to; both are equal when nothing changes.
template <typename T>
struct FromTo {
    T from{};
    T to{};

    bool operator==(const FromTo&) const = default;
};
