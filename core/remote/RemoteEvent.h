#pragma once

#include "remote/RemoteLibrary.h"
#include "remote/RemoteShow.h"
#include "remote/RemoteState.h"
#include "config/JsonCoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// One message from the application to the phone's remote page on the "control" channel.
//
// JSON, flatter than the commands: one key whose value is the payload itself,
// {"hello":3}, {"library":{…}}, {"show":{…}} or {"show":null} without a show,
// {"state":{…}}, {"compressor":0.25}. Reading counts only the five event names and needs
// exactly one ("Expected one message"); other members are ignored.
struct RemoteEvent {
    // Sent first each time the control channel opens; always `Remote::version`.
    struct Hello {
        std::int64_t version;
        bool operator==(const Hello&) const = default;
    };
    struct Library {
        RemoteLibrary library;
        bool operator==(const Library&) const = default;
    };
    // The loaded set's timeline; absent while no set is loaded.
    struct Show {
        std::optional<RemoteShow> show;
        bool operator==(const Show&) const = default;
    };
    struct State {
        RemoteState state;
        bool operator==(const State&) const = default;
    };
    // The compressor amount, 0 to 1.
    struct Compressor {
        double amount;
        bool operator==(const Compressor&) const = default;
    };

    std::variant<Hello, Library, Show, State, Compressor> value;

    // The event in one message's bytes (UTF-8 JSON text); throws `JsonCoding::Failure` for
    // anything else.
    static RemoteEvent decode(std::string_view bytes);
    // Compact JSON text.
    std::string encode() const;

    bool operator==(const RemoteEvent&) const = default;
};

void to_json(Json& json, const RemoteEvent& event);
void from_json(const Json& json, RemoteEvent& event);
