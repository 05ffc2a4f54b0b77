#pragma once

#include "config/JsonCoding.h"
#include "config/UnreadJson.h"
#include "engine/MIDIQuantize.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Where one MIDI source's messages are forwarded: one destination, with presses delayed to a
// grid or sent at once. The mappings keep one per forwarded source, keyed by the source's
// unique id (`Table`); the engine's routes are built from them.
//
// JSON: {"destination": 9, "quantize": "quarter"}, "quantize" left out when absent. A table is
// one flat array alternating a source id and its route, [5,{"destination":9}], since its keys
// are numbers; reading takes the elements in pairs, fails on an odd length, and a source
// listed twice keeps its later route.
struct MIDIForwarding {
    std::int32_t destination = 0;  // unique id of the destination endpoint
    std::optional<MIDIQuantize> quantize;

    // The routes by source id; written in ascending source order.
    using Table = std::map<std::int32_t, MIDIForwarding>;

    static Json writeTable(const Table& table);
    // Throws JsonCoding::Failure for anything but an array of pairs of a 32-bit source id and a
    // route.
    static Table readTable(const Json& json);
    // The routes of the pairs that read: a pair that does not, and a last source without its
    // route, are kept in `unread` as elements of the table, as they stand. Throws
    // JsonCoding::Failure only for anything but an array.
    static Table readTableLeniently(const Json& json, UnreadJson& unread);

    bool operator==(const MIDIForwarding&) const = default;
};

void to_json(Json& json, const MIDIForwarding& forwarding);
// Throws JsonCoding::Failure without a "destination" that fits 32 bits or with a "quantize"
// that names no grid.
void from_json(const Json& json, MIDIForwarding& forwarding);
