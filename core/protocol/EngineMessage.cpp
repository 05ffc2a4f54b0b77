/*
 * Converts engine messages to and from JSON objects that hold one case name with its payload.
 * Writing visits the variant with MessageWriter, which picks the overload for the alternative
 * held. Reading gets the position of the name in messageCaseNames from BodyJson::readCase and
 * builds the matching alternative from the payload.
 */
#include "protocol/EngineMessage.h"

#include "feed/BodyJson.h"

#include <array>
#include <string_view>

namespace {

// The switch in from_json depends on this order, while MessageWriter spells the names out again,
// so a renamed case has to change in both places.
constexpr std::array<std::string_view, 4> messageCaseNames = {"reply", "state", "outputFailed", "unreadable"};

struct MessageWriter {
    // Built by hand because it mixes a labelled key with a positional one: the reply is `_1`
    // although there is no `_0`.
    Json operator()(const EngineMessage::Reply& reply) const {
        Json payload = Json::object();
        payload["id"] = reply.id;
        payload["_1"] = reply.reply;
        return JsonCoding::caseObject("reply", std::move(payload));
    }
    Json operator()(const EngineMessage::State& state) const {
        return JsonCoding::caseObject("state", JsonCoding::unlabeled({state.state}));
    }
    Json operator()(const EngineMessage::OutputFailed& failed) const {
        return JsonCoding::caseObject("outputFailed", JsonCoding::unlabeled({failed.output, failed.failure}));
    }
    Json operator()(const EngineMessage::Unreadable& unreadable) const {
        return JsonCoding::caseObject("unreadable", JsonCoding::unlabeled({unreadable.file, unreadable.reason}));
    }
};

}  // namespace

void to_json(Json& json, const EngineMessage& message) { json = std::visit(MessageWriter{}, message.value); }

void from_json(const Json& json, EngineMessage& message) {
    const auto [index, payload] = BodyJson::readCase(json, messageCaseNames);
    switch (index) {
    case 0:
        message.value = EngineMessage::Reply{JsonCoding::required<std::int64_t>(payload, "id"),
                                             JsonCoding::required<EngineReply>(payload, "_1")};
        return;
    case 1: message.value = EngineMessage::State{JsonCoding::required<EngineState>(payload, "_0")}; return;
    case 2:
        message.value = EngineMessage::OutputFailed{JsonCoding::required<Uuid>(payload, "_0"),
                                                    JsonCoding::required<EngineFailure>(payload, "_1")};
        return;
    // Takes index 3, `unreadable`; a name added to the array without its own case would land here
    // too.
    default:
        message.value = EngineMessage::Unreadable{JsonCoding::required<FileUrl>(payload, "_0"),
                                                  JsonCoding::required<std::string>(payload, "_1")};
        return;
    }
}
