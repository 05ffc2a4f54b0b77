#pragma once

#include "feed/FeedLevels.h"
#include "config/JsonCoding.h"

#include <optional>

// The play state of the engine's main player, tied to the host clock.
struct FeedState {
    bool isSounding = false;            // the main player plays
    double currentTime = 0;             // set time in seconds, sampled at `hostTime`
    double hostTime = 0;                // host-clock seconds
    std::optional<FeedLevels> levels;   // present only while the main player plays

    // The set time at host time `hostSeconds`: it advances from `currentTime` only while
    // the player sounds.
    double time(double hostSeconds) const { return isSounding ? currentTime + (hostSeconds - hostTime) : currentTime; }

    bool operator==(const FeedState&) const = default;
};

void to_json(Json& json, const FeedState& state);
void from_json(const Json& json, FeedState& state);
