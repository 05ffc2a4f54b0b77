/*
 * Maps each feed message to a JSON object with one named case and back. Writing visits the
 * variant, and the alternative it holds picks the case name; reading finds the name's index and
 * builds the matching alternative from the payload. The names are spelled out on both sides, so a
 * renamed case must change in the writer and in the table.
 */
#include "feed/FeedMessage.h"

#include "feed/BodyJson.h"

#include <array>
#include <string_view>

namespace {

// The order is that of the switch in `from_json`: "state" is at index 2 and so reads as case 2.
constexpr std::array<std::string_view, 4> caseNames = {"hello", "show", "state", "showChange"};

template <typename T>
Json optionalPayload(const std::optional<T>& value) {
    Json payload = Json::object();
    JsonCoding::putOptional(payload, "_0", value);
    return payload;
}

struct Writer {
    Json operator()(const FeedMessage::Hello& hello) const {
        return JsonCoding::caseObject("hello", Json{{"version", hello.version}});
    }
    Json operator()(const FeedMessage::Show& show) const { return JsonCoding::caseObject("show", optionalPayload(show.timeline)); }
    Json operator()(const FeedMessage::State& state) const {
        return JsonCoding::caseObject("state", optionalPayload(state.state));
    }
    Json operator()(const FeedMessage::ShowChange& change) const {
        return JsonCoding::caseObject("showChange", JsonCoding::unlabeled({change.change}));
    }
};

}  // namespace

void to_json(Json& json, const FeedMessage& message) { json = std::visit(Writer{}, message.value); }

void from_json(const Json& json, FeedMessage& message) {
    const auto [index, payload] = BodyJson::readCase(json, caseNames);
    switch (index) {
    case 0: message.value = FeedMessage::Hello{JsonCoding::required<std::int64_t>(payload, "version")}; return;
    case 1: message.value = FeedMessage::Show{JsonCoding::optional<ShowTimeline>(payload, "_0")}; return;
    case 2: message.value = FeedMessage::State{JsonCoding::optional<FeedState>(payload, "_0")}; return;
    // Index 3, "showChange"; unlike a show or state, a change is required to have its payload.
    default: message.value = FeedMessage::ShowChange{JsonCoding::required<ShowChange>(payload, "_0")}; return;
    }
}
