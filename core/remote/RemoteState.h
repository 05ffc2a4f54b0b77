#pragma once

#include "config/JsonCoding.h"

// The transport as the phone shows it.
//
// JSON: {"isPlaying":true,"time":93.5}.
struct RemoteState {
    bool isPlaying = false;  // the engine's main player plays; false without engine, state or main player
    double time = 0;         // play position in seconds of set time; 0 while no set is loaded

    bool operator==(const RemoteState&) const = default;
};

void to_json(Json& json, const RemoteState& state);
void from_json(const Json& json, RemoteState& state);
