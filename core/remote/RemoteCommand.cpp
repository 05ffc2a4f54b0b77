/*
 * Translates the phone's commands to and from JSON. `decode` parses the bytes and `from_json`
 * turns the case name into an index, which selects the alternative to build from the payload;
 * `encode` goes through `to_json`, which visits the variant with `CommandWriter`. The names stand
 * both in the table and in the writer, so a new command must be added to the variant, the table,
 * the writer and the switch alike.
 */
#include "remote/RemoteCommand.h"

#include "feed/BodyJson.h"

#include <array>

namespace {

using Cmd = RemoteCommand;

// In the order of the variant's alternatives.
constexpr std::array<std::string_view, 12> commandNames = {
    "play", "pause", "seek", "track", "tempo", "load", "audio", "heard", "compressor", "rate", "queue", "move"};

// Builds the payload object under a case name; with a repeated label the later value would win.
Json labelled(std::initializer_list<std::pair<const char*, Json>> labels) {
    Json payload = Json::object();
    for (const auto& [label, value] : labels) payload[label] = value;
    return payload;
}

// One overload per alternative: `std::visit` does not compile when an alternative has none.
struct CommandWriter {
    Json operator()(const Cmd::Play&) const { return JsonCoding::caseObject("play"); }
    Json operator()(const Cmd::Pause&) const { return JsonCoding::caseObject("pause"); }
    Json operator()(const Cmd::Seek& c) const { return JsonCoding::caseObject("seek", labelled({{"time", c.time}})); }
    Json operator()(const Cmd::Track& c) const { return JsonCoding::caseObject("track", labelled({{"forward", c.forward}})); }
    Json operator()(const Cmd::Tempo& c) const { return JsonCoding::caseObject("tempo", labelled({{"bpm", c.bpm}})); }
    Json operator()(const Cmd::Load& c) const { return JsonCoding::caseObject("load", labelled({{"set", c.set}})); }
    Json operator()(const Cmd::Audio& c) const { return JsonCoding::caseObject("audio", labelled({{"channel", c.channel}})); }
    Json operator()(const Cmd::Heard& c) const { return JsonCoding::caseObject("heard", labelled({{"packet", c.packet}})); }
    Json operator()(const Cmd::Compressor& c) const {
        return JsonCoding::caseObject("compressor", labelled({{"amount", c.amount}}));
    }
    Json operator()(const Cmd::Rate& c) const {
        return JsonCoding::caseObject("rate", labelled({{"track", c.track}, {"stars", c.stars}}));
    }
    Json operator()(const Cmd::Queue& c) const { return JsonCoding::caseObject("queue", labelled({{"track", c.track}})); }
    Json operator()(const Cmd::Move& c) const {
        // The optional label is added separately because `labelled` writes every label it is
        // given.
        Json payload = labelled({{"track", c.track}});
        JsonCoding::putOptional(payload, "before", c.before);
        return JsonCoding::caseObject("move", std::move(payload));
    }
};

}  // namespace

// `get` default-constructs a command, which holds `Play` until `from_json` replaces it.
RemoteCommand RemoteCommand::decode(std::string_view bytes) { return JsonCoding::parse(bytes).get<RemoteCommand>(); }

std::string RemoteCommand::encode() const { return JsonCoding::write(Json(*this)); }

void to_json(Json& json, const RemoteCommand& command) { json = std::visit(CommandWriter{}, command.value); }

// Each case reads all its labels before assigning, so a failure while reading leaves `command` as
// it was. For {"seek":{"time":93.5}} the index is 2 and the result `Seek{93.5}`.
void from_json(const Json& json, RemoteCommand& command) {
    const auto [index, p] = BodyJson::readCase(json, commandNames);
    using JsonCoding::required;
    switch (index) {
    case 0: command.value = Cmd::Play{}; return;
    case 1: command.value = Cmd::Pause{}; return;
    case 2: command.value = Cmd::Seek{required<double>(p, "time")}; return;
    case 3: command.value = Cmd::Track{required<bool>(p, "forward")}; return;
    case 4: command.value = Cmd::Tempo{required<double>(p, "bpm")}; return;
    case 5: command.value = Cmd::Load{required<std::string>(p, "set")}; return;
    case 6: command.value = Cmd::Audio{required<bool>(p, "channel")}; return;
    case 7: command.value = Cmd::Heard{required<std::int64_t>(p, "packet")}; return;
    case 8: command.value = Cmd::Compressor{required<double>(p, "amount")}; return;
    case 9: command.value = Cmd::Rate{required<Uuid>(p, "track"), required<std::int64_t>(p, "stars")}; return;
    case 10: command.value = Cmd::Queue{required<Uuid>(p, "track")}; return;
    // Stands for index 11, "move". A thirteenth name without a case of its own would be read as a
    // move.
    default: command.value = Cmd::Move{required<Uuid>(p, "track"), JsonCoding::optional<Uuid>(p, "before")}; return;
    }
}
