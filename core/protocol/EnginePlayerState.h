#pragma once

#include "config/JsonCoding.h"
#include "config/Uuid.h"

#include <optional>

// One player of the engine as a state snapshot reports it. Set time counts seconds from the
// start of the set at the set tempo; a bar of 4 beats lasts 240 / bpm seconds.
struct EnginePlayerState {
    Uuid id;                            // as announced by `created`
    bool isPlaying = false;             // a start was asked for, is under way, or it plays
    bool isSounding = false;            // it plays: the output renders the set
    double currentTime = 0;             // play position in set seconds (a pending seek's target)
    std::optional<double> bpm;          // the tempo heard now; absent before the first layout
    std::optional<double> pendingMove;  // the set time a queued jump goes to
    // It holds, silent, where an entry cannot sound yet (at a start or in the middle of the
    // set), until it can; written only when true.
    bool isHolding = false;

    // The fractional set bar at host time `now` for a state read at host time `readAt`:
    // (currentTime + elapsed) / (240 / bpm), where elapsed = now - readAt while sounding and
    // not holding, and 0 otherwise; nothing is clamped. Absent without a tempo.
    std::optional<double> bar(double now, double readAt) const;

    bool operator==(const EnginePlayerState&) const = default;
};

void to_json(Json& json, const EnginePlayerState& state);
void from_json(const Json& json, EnginePlayerState& state);
