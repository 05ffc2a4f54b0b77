/*
 * Converts each request of the application to and from a JSON object that holds its case name and
 * payload. Writing goes by type through RequestWriter; reading goes by the position of the name in
 * requestCaseNames, which selects a branch of the switch. The two halves share no table of keys,
 * so every label written here has to be matched by hand in from_json.
 */
#include "protocol/EngineRequest.h"

#include "feed/BodyJson.h"

#include <array>
#include <string_view>

namespace {

using R = EngineRequest;

// Position is what the switch in from_json goes by: `sync` is 7 and `showUpdate` is 10. A name
// inserted in the middle would shift the later ones onto the wrong branches, so new names belong
// at the end, with a new case.
constexpr std::array<std::string_view, 11> requestCaseNames = {
    "hello", "createMain", "createMonitor", "dropMonitor", "reset", "player", "show", "sync", "forward", "quit", "showUpdate"};

struct RequestWriter {
    Json operator()(const R::Hello&) const { return JsonCoding::caseObject("hello"); }
    Json operator()(const R::CreateMain& r) const { return JsonCoding::caseObject("createMain", Json{{"set", r.set}}); }
    Json operator()(const R::CreateMonitor&) const { return JsonCoding::caseObject("createMonitor"); }
    Json operator()(const R::DropMonitor&) const { return JsonCoding::caseObject("dropMonitor"); }
    Json operator()(const R::Reset&) const { return JsonCoding::caseObject("reset"); }
    Json operator()(const R::Player& r) const {
        return JsonCoding::caseObject("player", JsonCoding::unlabeled({r.id, r.command}));
    }
    Json operator()(const R::Show& r) const {
        Json payload = Json::object();
        // Without a timeline the payload stays an empty object, which reads back as an absent
        // show. That is still a request of its own, telling the engine there is no show.
        JsonCoding::putOptional(payload, "_0", r.timeline);
        return JsonCoding::caseObject("show", std::move(payload));
    }
    Json operator()(const R::Sync& r) const {
        Json payload = Json::object();
        // Both destinations are left out separately, so clock without pulses, or pulses without
        // clock, can be expressed. The channel and the offset are written even when there is no
        // pulse device, since the reader requires them.
        JsonCoding::putOptional(payload, "clockDestination", r.clockDestination);
        JsonCoding::putOptional(payload, "pulseDevice", r.pulseDevice);
        payload["pulseChannel"] = r.pulseChannel;
        payload["offset"] = r.offset;
        return JsonCoding::caseObject("sync", std::move(payload));
    }
    Json operator()(const R::Forward& r) const {
        Json payload = Json::object();
        // The routes go under the positional key and the tolerance under its label, so
        // JsonCoding::unlabeled does not fit here.
        payload["_0"] = r.routes;
        payload["tolerance"] = r.tolerance;
        return JsonCoding::caseObject("forward", std::move(payload));
    }
    Json operator()(const R::Quit&) const { return JsonCoding::caseObject("quit"); }
    Json operator()(const R::ShowUpdate& r) const {
        Json payload = Json::object();
        payload["base"] = r.base;
        payload["change"] = r.change;
        return JsonCoding::caseObject("showUpdate", std::move(payload));
    }
};

}  // namespace

void to_json(Json& json, const EngineRequest& request) { json = std::visit(RequestWriter{}, request.value); }

void from_json(const Json& json, EngineRequest& request) {
    using JsonCoding::optional;
    using JsonCoding::required;
    const auto [index, p] = BodyJson::readCase(json, requestCaseNames);
    switch (index) {
    case 0: request.value = R::Hello{}; return;
    case 1: request.value = R::CreateMain{required<FileUrl>(p, "set")}; return;
    case 2: request.value = R::CreateMonitor{}; return;
    case 3: request.value = R::DropMonitor{}; return;
    case 4: request.value = R::Reset{}; return;
    case 5: request.value = R::Player{required<Uuid>(p, "_0"), required<PlayerCommand>(p, "_1")}; return;
    case 6: request.value = R::Show{optional<ShowTimeline>(p, "_0")}; return;
    case 7:
        request.value = R::Sync{optional<std::int32_t>(p, "clockDestination"), optional<std::string>(p, "pulseDevice"),
                                required<std::int64_t>(p, "pulseChannel"), required<double>(p, "offset")};
        return;
    case 8: request.value = R::Forward{required<std::vector<MIDIRoute>>(p, "_0"), required<double>(p, "tolerance")}; return;
    case 9: request.value = R::Quit{}; return;
    // Index 10, `showUpdate`. Only the fields are read here; whether `base` fits the show held is
    // not checked at this point.
    default: request.value = R::ShowUpdate{required<std::int64_t>(p, "base"), required<ShowChange>(p, "change")}; return;
    }
}
