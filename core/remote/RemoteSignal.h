#pragma once

#include "config/JsonCoding.h"

#include <string>
#include <string_view>
#include <variant>

// What the host and the phone exchange through the signalling service to set up their WebRTC
// connection.
//
// JSON: {"description":{"type":"offer","sdp":"v=0…"}}, {"candidate":{"candidate":"candidate:…",
// "mid":"0"}} or {"restart":{}}. Reading needs exactly one of the three names ("Invalid
// number of keys found, expected one."), ignores other members and other labels, and
// requires both texts of a payload.
struct RemoteSignal {
    // A session description: its type as the WebRTC peer names it ("offer", "answer") and
    // the whole SDP text.
    struct Description {
        std::string type;
        std::string sdp;
        bool operator==(const Description&) const = default;
    };
    // One ICE candidate line and the media-stream identifier it belongs to.
    struct Candidate {
        std::string candidate;
        std::string mid;
        bool operator==(const Candidate&) const = default;
    };
    // A request to start the connection over.
    struct Restart {
        bool operator==(const Restart&) const = default;
    };

    std::variant<Description, Candidate, Restart> value;

    // The signal in UTF-8 JSON text; throws `JsonCoding::Failure` for anything else.
    static RemoteSignal decode(std::string_view bytes);
    // Compact JSON text.
    std::string encode() const;

    bool operator==(const RemoteSignal&) const = default;
};

void to_json(Json& json, const RemoteSignal& signal);
void from_json(const Json& json, RemoteSignal& signal);
