#pragma once

#include "config/JsonCoding.h"
#include "engine/MIDIControl.h"
#include "engine/MIDIForwardedControl.h"
#include "engine/MIDIQuantize.h"

#include <cstdint>
#include <map>
#include <optional>

// Forwarding of one MIDI source to one destination. Notes of controls without an entry in
// `controls` go to the route's own grid; a listed control takes its own grid and transpose.
//
// JSON: {"source", "destination", "quantize" (left out when absent), "controls"}, where
// "controls" is a flat array alternating a control and its settings; the order of the pairs
// carries no meaning. An array of odd length fails to read; a control listed twice keeps its
// last settings.
struct MIDIRoute {
    std::int32_t source = 0;       // unique id of the source endpoint
    std::int32_t destination = 0;  // unique id of the destination endpoint
    std::optional<MIDIQuantize> quantize;
    std::map<MIDIControl, MIDIForwardedControl> controls;

    bool operator==(const MIDIRoute&) const = default;
};

void to_json(Json& json, const MIDIRoute& route);
void from_json(const Json& json, MIDIRoute& route);
