#pragma once

#include "config/FileUrl.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"
#include "protocol/EnginePlayerState.h"

#include <optional>

// A snapshot of the engine: its set, its players and the host time it was taken at. Two
// snapshots taken at different host times are never equal.
struct EngineState {
    std::optional<FileUrl> set;                // the set of the last createMain; absent after reset
    std::optional<EnginePlayerState> main;
    std::optional<EnginePlayerState> monitor;
    double hostTime = 0;                       // host-clock seconds, after both players were read

    // The state of the main or monitor player with this id (main first); absent when
    // neither carries it.
    std::optional<EnginePlayerState> player(const Uuid& id) const;

    bool operator==(const EngineState&) const = default;
};

void to_json(Json& json, const EngineState& state);
void from_json(const Json& json, EngineState& state);
