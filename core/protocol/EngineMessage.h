#pragma once

#include "config/JsonCoding.h"
#include "config/FileUrl.h"
#include "config/Uuid.h"
#include "protocol/EngineFailure.h"
#include "protocol/EngineReply.h"
#include "protocol/EngineState.h"

#include <cstdint>
#include <string>
#include <variant>

// One frame from the engine to the application: the reply to a request, a pushed state
// snapshot, the news that an audio output failed, or that a file of the set could not be
// read. Only the engine's request server and the engine client use it.
//
// JSON: {"reply":{"id":id,"_1":reply}} (the reply stands second, after the labelled id),
// {"state":{"_0":state}}, {"outputFailed":{"_0":output id,"_1":failure}},
// {"unreadable":{"_0":file URL,"_1":reason}}.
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

    // A player could not decode this file of its layout (the decoder's reason): it holds its
    // position before the entry until a layout without it comes.
    struct Unreadable {
        FileUrl file;
        std::string reason;
    };

    std::variant<Reply, State, OutputFailed, Unreadable> value;
};

void to_json(Json& json, const EngineMessage& message);
void from_json(const Json& json, EngineMessage& message);
