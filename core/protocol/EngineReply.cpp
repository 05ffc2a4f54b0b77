/*
 * Converts an engine reply to and from JSON as two required parts, the outcome and the state. The
 * outcome is a variant written as one case name with its payload: OutcomeWriter picks the name by
 * type, and the reader picks the type by the name's position in outcomeNames. The state uses its
 * own conversion functions.
 */
#include "protocol/EngineReply.h"

#include "feed/BodyJson.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 4> outcomeNames = {"done", "created", "hello", "failed"};

using Outcome = EngineReply::Outcome;

// std::visit needs an overload for each alternative, so a new outcome does not compile until it
// can be written; the reading switch gives no such warning.
struct OutcomeWriter {
    Json operator()(const Outcome::Done&) const { return JsonCoding::caseObject("done"); }
    Json operator()(const Outcome::Created& created) const {
        return JsonCoding::caseObject("created", JsonCoding::unlabeled({created.id}));
    }
    Json operator()(const Outcome::Hello& hello) const {
        Json payload = Json::object();
        payload["build"] = hello.build;
        // With no MIDI error the payload holds only `build`, and the optional read in from_json
        // turns the missing key back into an empty optional.
        JsonCoding::putOptional(payload, "midiError", hello.midiError);
        return JsonCoding::caseObject("hello", std::move(payload));
    }
    Json operator()(const Outcome::Failed& failed) const {
        return JsonCoding::caseObject("failed", JsonCoding::unlabeled({failed.failure}));
    }
};

}  // namespace

void to_json(Json& json, const EngineReply::Outcome& outcome) { json = std::visit(OutcomeWriter{}, outcome.value); }

void from_json(const Json& json, EngineReply::Outcome& outcome) {
    const auto [index, payload] = BodyJson::readCase(json, outcomeNames);
    switch (index) {
    case 0: outcome.value = Outcome::Done{}; return;
    case 1: outcome.value = Outcome::Created{JsonCoding::required<Uuid>(payload, "_0")}; return;
    case 2:
        outcome.value = Outcome::Hello{JsonCoding::required<std::string>(payload, "build"),
                                       JsonCoding::optional<std::string>(payload, "midiError")};
        return;
    // Index 3, `failed`, whose payload nests a whole EngineFailure with its own case name.
    default: outcome.value = Outcome::Failed{JsonCoding::required<EngineFailure>(payload, "_0")}; return;
    }
}

void to_json(Json& json, const EngineReply& reply) {
    json = Json::object();
    json["outcome"] = reply.outcome;
    json["state"] = reply.state;
}

void from_json(const Json& json, EngineReply& reply) {
    reply.outcome = JsonCoding::required<EngineReply::Outcome>(json, "outcome");
    reply.state = JsonCoding::required<EngineState>(json, "state");
}
