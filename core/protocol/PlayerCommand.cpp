/*
 * Converts the commands for a player to and from JSON, each as its case name with a payload.
 * CommandWriter has one overload per command type, and from_json maps the position of the name in
 * commandCaseNames back to a type. A single unnamed value travels under `_0`, while commands with
 * several values use labelled keys. Values pass through unchecked, so a negative seek time or bar
 * count arrives as it was sent.
 */
#include "protocol/PlayerCommand.h"

#include "feed/BodyJson.h"

#include <array>
#include <string_view>

namespace {

using C = PlayerCommand;

// Thirteen names for indices 0 to 12, in the order of the switch in from_json: `setLevels` is 8
// and `update` is 12. Swapping two entries would still compile, but one command would then be read
// as another.
constexpr std::array<std::string_view, 13> commandCaseNames = {
    "load",       "seek",       "play",      "playFrom",            "pause",          "moveTo",   "moveByBars",
    "cancelMove", "setLevels", "setCompressorAmount", "setAntiPumping", "setOutput", "update"};

struct CommandWriter {
    Json operator()(const C::Load& c) const { return JsonCoding::caseObject("load", JsonCoding::unlabeled({c.layout})); }
    Json operator()(const C::Seek& c) const { return JsonCoding::caseObject("seek", JsonCoding::unlabeled({c.seconds})); }
    Json operator()(const C::Play&) const { return JsonCoding::caseObject("play"); }
    Json operator()(const C::PlayFrom& c) const { return JsonCoding::caseObject("playFrom", JsonCoding::unlabeled({c.seconds})); }
    Json operator()(const C::Pause&) const { return JsonCoding::caseObject("pause"); }
    Json operator()(const C::MoveTo& c) const { return JsonCoding::caseObject("moveTo", JsonCoding::unlabeled({c.seconds})); }
    // `bars` is a signed whole number, so a jump of two bars back is written as
    // {"moveByBars":{"_0":-2}}.
    Json operator()(const C::MoveByBars& c) const { return JsonCoding::caseObject("moveByBars", JsonCoding::unlabeled({c.bars})); }
    Json operator()(const C::CancelMove&) const { return JsonCoding::caseObject("cancelMove"); }
    Json operator()(const C::SetLevels& c) const {
        Json payload = Json::object();
        // Float fields go through BodyJson::wireFloat before they enter the JSON, here and in
        // setCompressorAmount, whereas the double times of the other commands are written
        // directly. A new float field should follow the same path.
        payload["own"] = BodyJson::wireFloat(c.own);
        payload["reference"] = BodyJson::wireFloat(c.reference);
        return JsonCoding::caseObject("setLevels", std::move(payload));
    }
    Json operator()(const C::SetCompressorAmount& c) const {
        return JsonCoding::caseObject("setCompressorAmount", JsonCoding::unlabeled({BodyJson::wireFloat(c.amount)}));
    }
    Json operator()(const C::SetAntiPumping& c) const {
        return JsonCoding::caseObject("setAntiPumping", JsonCoding::unlabeled({c.isOn}));
    }
    Json operator()(const C::SetOutput& c) const {
        Json payload = Json::object();
        // No device means the key is left out, yet `firstChannel` is still written because the
        // reader requires it in both cases.
        JsonCoding::putOptional(payload, "device", c.device);
        payload["firstChannel"] = c.firstChannel;
        return JsonCoding::caseObject("setOutput", std::move(payload));
    }
    Json operator()(const C::Update& c) const {
        Json payload = Json::object();
        // `base` travels beside the change so that the receiver can compare it with its own count
        // before applying anything.
        payload["base"] = c.base;
        payload["change"] = c.change;
        return JsonCoding::caseObject("update", std::move(payload));
    }
};

}  // namespace

void to_json(Json& json, const PlayerCommand& command) { json = std::visit(CommandWriter{}, command.value); }

void from_json(const Json& json, PlayerCommand& command) {
    const auto [index, p] = BodyJson::readCase(json, commandCaseNames);
    using JsonCoding::required;
    switch (index) {
    case 0: command.value = C::Load{required<SetLayout>(p, "_0")}; return;
    case 1: command.value = C::Seek{required<double>(p, "_0")}; return;
    case 2: command.value = C::Play{}; return;
    case 3: command.value = C::PlayFrom{required<double>(p, "_0")}; return;
    case 4: command.value = C::Pause{}; return;
    case 5: command.value = C::MoveTo{required<double>(p, "_0")}; return;
    case 6: command.value = C::MoveByBars{required<std::int64_t>(p, "_0")}; return;
    case 7: command.value = C::CancelMove{}; return;
    case 8: command.value = C::SetLevels{required<float>(p, "own"), required<float>(p, "reference")}; return;
    case 9: command.value = C::SetCompressorAmount{required<float>(p, "_0")}; return;
    case 10: command.value = C::SetAntiPumping{required<bool>(p, "_0")}; return;
    case 11:
        command.value = C::SetOutput{JsonCoding::optional<std::string>(p, "device"), required<std::int64_t>(p, "firstChannel")};
        return;
    // Index 12, `update`, handled as the default so that every path through the switch assigns a
    // command.
    default: command.value = C::Update{required<std::int64_t>(p, "base"), required<SetLayoutChange>(p, "change")}; return;
    }
}
