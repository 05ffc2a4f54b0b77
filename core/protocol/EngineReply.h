#pragma once

#include "config/JsonCoding.h"
#include "config/Uuid.h"
#include "protocol/EngineFailure.h"
#include "protocol/EngineState.h"

#include <optional>
#include <string>
#include <variant>

// The engine's answer to one request: what became of it and the engine state right after.
struct EngineReply {
    // JSON: {"done":{}}, {"created":{"_0":id}}, {"hello":{"build":text,"midiError":text}}
    // ("midiError" left out when absent), {"failed":{"_0":failure}}.
    struct Outcome {
        struct Done {
            bool operator==(const Done&) const = default;
        };
        // The player that createMain or createMonitor just made.
        struct Created {
            Uuid id;
            bool operator==(const Created&) const = default;
        };
        // The answer to hello: the engine's build identity and its MIDI set-up failure.
        struct Hello {
            std::string build;
            std::optional<std::string> midiError;
            bool operator==(const Hello&) const = default;
        };
        struct Failed {
            EngineFailure failure;
            bool operator==(const Failed&) const = default;
        };

        std::variant<Done, Created, Hello, Failed> value;

        bool operator==(const Outcome&) const = default;
    };

    Outcome outcome;
    EngineState state;

    bool operator==(const EngineReply&) const = default;
};

void to_json(Json& json, const EngineReply::Outcome& outcome);
void from_json(const Json& json, EngineReply::Outcome& outcome);
void to_json(Json& json, const EngineReply& reply);
void from_json(const Json& json, EngineReply& reply);
