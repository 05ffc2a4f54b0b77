#pragma once

#include "feed/ShowChange.h"
#include "feed/ShowTimeline.h"
#include "config/FileUrl.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"
#include "engine/MIDIRoute.h"
#include "protocol/PlayerCommand.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One request of the application to the engine. The engine answers every request with a
// reply carrying the envelope's id.
//
// JSON: the case name holding the payload, {"hello":{}}, {"createMain":{"set":url}},
// {"player":{"_0":player id,"_1":command}}, {"show":{"_0":show}} or {"show":{}},
// {"sync":{"clockDestination":id,"pulseDevice":uid,"pulseChannel":0,"offset":0}} (the first
// two left out when absent), {"forward":{"_0":[routes],"tolerance":0.25}}, {"quit":{}},
// {"showUpdate":{"base":2,"change":{"bpm":124,"totalBars":96,"from":7,…}}}.
struct EngineRequest {
    // Sent first on a connection; the reply names the engine's build.
    struct Hello {
        bool operator==(const Hello&) const = default;
    };
    // Make a new main player for the set file at `set`.
    struct CreateMain {
        FileUrl set;
        bool operator==(const CreateMain&) const = default;
    };
    // Make a new monitor player that follows the main player.
    struct CreateMonitor {
        bool operator==(const CreateMonitor&) const = default;
    };
    struct DropMonitor {
        bool operator==(const DropMonitor&) const = default;
    };
    // Stop the sync pulses and remove both players and the set.
    struct Reset {
        bool operator==(const Reset&) const = default;
    };
    // One command for the player with this id.
    struct Player {
        Uuid id;
        PlayerCommand command;
        bool operator==(const Player&) const = default;
    };
    // The show the engine hands to its feed readers; absent: no show.
    struct Show {
        std::optional<ShowTimeline> timeline;
        bool operator==(const Show&) const = default;
    };
    // Where MIDI clock and sync pulses go and their time shift in seconds.
    struct Sync {
        std::optional<std::int32_t> clockDestination;  // MIDI unique id; absent: no clock
        std::optional<std::string> pulseDevice;        // audio device uid; absent: no pulses
        std::int64_t pulseChannel;                     // 0-based first channel of the pulses
        double offset;
        bool operator==(const Sync&) const = default;
    };
    // The complete list of forwarding routes, replacing the previous one, and the share of a
    // quantize step within which a late note still counts as on the step.
    struct Forward {
        std::vector<MIDIRoute> routes;
        double tolerance;
        bool operator==(const Forward&) const = default;
    };
    // The engine answers, removes its players and stops.
    struct Quit {
        bool operator==(const Quit&) const = default;
    };

    // A change of the show the engine holds. `base` counts the changes the engine took since
    // the last `show`; the engine takes the change only when it holds that show (otherwise it
    // answers `outOfStep` and the sender sends the whole show instead).
    struct ShowUpdate {
        std::int64_t base;
        ShowChange change;
        bool operator==(const ShowUpdate&) const = default;
    };

    std::variant<Hello, CreateMain, CreateMonitor, DropMonitor, Reset, Player, Show, Sync, Forward, Quit, ShowUpdate> value;

    bool operator==(const EngineRequest&) const = default;
};

void to_json(Json& json, const EngineRequest& request);
void from_json(const Json& json, EngineRequest& request);
