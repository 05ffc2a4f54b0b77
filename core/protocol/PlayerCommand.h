#pragma once

#include "config/JsonCoding.h"
#include "set/SetLayout.h"
#include "set/SetLayoutChange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// One command for one player of the engine; it always travels inside a `player` request.
// Set time counts seconds from the start of the set at the set tempo. No range is checked
// when a command is read; the engine decides what an out-of-range value does.
//
// JSON: the case name holding the payload, {"load":{"_0":{"bpm":124,"entries":[…]}}},
// {"seek":{"_0":12.5}}, {"play":{}}, {"update":{"base":3,"change":{"bpm":124,"from":7,…}}},
// {"setLevels":{"own":0.8,"reference":0.5}}, {"setOutput":{"device":uid,"firstChannel":2}}
// ("device" left out when absent), and so on.
struct PlayerCommand {
    // The resolved set layout the player plays from now on.
    struct Load {
        SetLayout layout;
        bool operator==(const Load&) const = default;
    };
    // Put the play position at this set time; negative values act as 0.
    struct Seek {
        double seconds;
        bool operator==(const Seek&) const = default;
    };
    // Start playing at the play position.
    struct Play {
        bool operator==(const Play&) const = default;
    };
    // Start playing at this set time.
    struct PlayFrom {
        double seconds;
        bool operator==(const PlayFrom&) const = default;
    };
    struct Pause {
        bool operator==(const Pause&) const = default;
    };
    // Move to this set time: a pending jump while playing, a start from there while starting,
    // a seek while stopped.
    struct MoveTo {
        double seconds;
        bool operator==(const MoveTo&) const = default;
    };
    // Jump this many set bars (negative: back) as a pending jump.
    struct MoveByBars {
        std::int64_t bars;
        bool operator==(const MoveByBars&) const = default;
    };
    // Cancel the pending jump.
    struct CancelMove {
        bool operator==(const CancelMove&) const = default;
    };
    // Linear gains of the player's own output and of the followed player's audio mixed into
    // it (the monitor's cue mix); 1 is unity.
    struct SetLevels {
        float own;
        float reference;
        bool operator==(const SetLevels&) const = default;
    };
    // Compressor amount, 0...1.
    struct SetCompressorAmount {
        float amount;
        bool operator==(const SetCompressorAmount&) const = default;
    };
    struct SetAntiPumping {
        bool isOn;
        bool operator==(const SetAntiPumping&) const = default;
    };
    // The output device by its unique identifier (absent: no device) and the 0-based device
    // channel that takes the left channel, the right one going to the next.
    struct SetOutput {
        std::optional<std::string> device;
        std::int64_t firstChannel;
        bool operator==(const SetOutput&) const = default;
    };

    // A change of the layout the player holds, which plays from now on like a loaded one.
    // `base` counts the changes the player took since its last `load`; the player takes the
    // change only when it holds that layout (otherwise the engine answers `outOfStep` and the
    // sender loads the whole layout instead).
    struct Update {
        std::int64_t base;
        SetLayoutChange change;
        bool operator==(const Update&) const = default;
    };

    std::variant<Load, Seek, Play, PlayFrom, Pause, MoveTo, MoveByBars, CancelMove, SetLevels, SetCompressorAmount,
                 SetAntiPumping, SetOutput, Update>
        value;

    bool operator==(const PlayerCommand&) const = default;
};

void to_json(Json& json, const PlayerCommand& command);
void from_json(const Json& json, PlayerCommand& command);
