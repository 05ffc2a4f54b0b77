#pragma once

// How a headphone level and a cue-mix position become a monitor player's two levels: its own
// audio and the followed player's audio, an equal-power blend scaled by level squared.
namespace CueMix {

struct Gains {
    float own;
    float reference;
    bool operator==(const Gains&) const = default;
};

// level: linear headphone level; mix: 0 (own player only) to 1 (followed player only).
Gains gains(double level, double mix);

}  // namespace CueMix
