// What reaches the phone remote from outside: one message from the phone's page (a command)
// or from the signalling service (a signal, an ICE server), and the same bytes as the
// service's event stream, split into lines in two reads and each event decoded as the
// signalling client decodes it. A command or signal that decodes is written back and reads
// back alike; a server that decodes gives its server strings.

#include "FuzzSupport.h"
#include "remote/EventStreamLines.h"
#include "remote/RemoteCommand.h"
#include "remote/RemoteIceServer.h"
#include "remote/RemoteSignal.h"
#include "remote/ServerSentEvents.h"

#include <utility>
#include <vector>

namespace {

template <typename Message>
void checkMessage(std::string_view text) {
    Message message;
    try {
        message = Message::decode(text);
    } catch (const JsonCoding::Failure&) {
        return;
    }
    const std::string written = message.encode();
    FuzzSupport::require(Message::decode(written) == message, "a written message reads back alike");
}

void checkIceServers(const Json& json) {
    try {
        for (const RemoteIceServer& server : JsonCoding::decodeAs<std::vector<RemoteIceServer>>(json, "iceServers"))
            static_cast<void>(server.uris());
    } catch (const JsonCoding::Failure&) {
    }
}

// One event of the stream, decoded as the signalling client does.
void checkEvent(const ServerSentEvents::Event& event) {
    try {
        if (event.name == "ready") {
            const Json ready = JsonCoding::parse(event.data);
            // Looked at where it is: a copy of a deeply nested value would recurse as deep.
            if (const Json* servers = JsonCoding::member(ready, "iceServers")) checkIceServers(*servers);
            static_cast<void>(JsonCoding::required<bool>(ready, "peer"));
        } else if (event.name == "peer") {
            static_cast<void>(JsonCoding::required<bool>(JsonCoding::parse(event.data), "present"));
        } else if (event.name == "signal") {
            checkMessage<RemoteSignal>(event.data);
        }
    } catch (const JsonCoding::Failure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = FuzzSupport::text(data, size);
    checkMessage<RemoteCommand>(text);
    checkMessage<RemoteSignal>(text);
    try {
        Json json = JsonCoding::parse(text);
        if (!json.is_array()) {
            // One server alone: a list of one, moved in (a copy of a deeply nested value
            // would recurse as deep as it is nested).
            Json list = Json::array();
            list.push_back(std::move(json));
            json = std::move(list);
        }
        checkIceServers(json);
    } catch (const JsonCoding::Failure&) {
    }

    // A small line limit, so that the refusal of a long line is reached too.
    EventStreamLines lines(256);
    ServerSentEvents reader;
    const auto takeLine = [&](std::string_view line) {
        if (auto event = reader.read(line)) checkEvent(*event);
    };
    try {
        lines.feed(text.substr(0, size / 2), takeLine);
        lines.feed(text.substr(size / 2), takeLine);
        if (auto last = lines.finish()) takeLine(*last);
    } catch (const EventStreamLines::Failure&) {
    }
    return 0;
}
