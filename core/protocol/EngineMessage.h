#pragma once

#include "config/JsonCoding.h"
#include "config/Uuid.h"
#include "protocol/EngineFailure.h"
#include "protocol/EngineReply.h"
#include "protocol/EngineState.h"

#include <cstdint>
#include <variant>

// One frame from the engine to the application: the reply to a request, a pushed state
// snapshot, or the news that an audio output failed. Only the engine's request server and
// the engine client use it.
//
// JSON: {"reply":{"id":id,"_1":reply}} (the reply stands second, after the labelled id),
// {"state":{"_0":state}}, {"outputFailed":{"_0":output id,"_1":failure}}.
struct EngineMessage {
    // The answer to the request envelope with this id.
    struct Reply {
        std::int64_t id;
        EngineReply reply;
    };
    // An unprompted snapshot, pushed every state interval while a client is connected.
    struct State {
        EngineState state;
    };
    // The output of the player with this id failed; the engine's own id stands for its
    // sync-pulse output.
    struct OutputFailed {
        Uuid output;
        EngineFailure failure;
    };

    std::variant<Reply, State, OutputFailed> value;
};

void to_json(Json& json, const EngineMessage& message);
void from_json(const Json& json, EngineMessage& message);
