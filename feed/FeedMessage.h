#pragma once

#include "feed/FeedState.h"
#include "feed/ShowChange.h"
#include "feed/ShowTimeline.h"
#include "config/JsonCoding.h"

#include <cstdint>
#include <optional>
#include <variant>

// One frame of the feed. The writer sends hello first, then the show and the state, then a
// state at a fixed interval and, whenever the show changed, the change or the whole show again;
// readers accept show, change and state at any time. A show or state without payload clears
// what the reader held; a change applies to the show the reader holds, which is the one the
// writer made it from.
//
// JSON: {"hello":{"version":2}}, {"show":{"_0":show}} or {"show":{}},
// {"showChange":{"_0":change}}, {"state":{"_0":state}} or {"state":{}}. Reading needs exactly
// one of the four case names; other members are ignored; a null "_0" reads as no payload.
struct FeedMessage {
    struct Hello {
        std::int64_t version;  // the writer's feed protocol version
    };
    struct Show {
        std::optional<ShowTimeline> timeline;  // absent: the engine holds no show
    };
    struct State {
        std::optional<FeedState> state;  // absent: the engine has no main player
    };
    struct ShowChange {
        ::ShowChange change;
    };

    std::variant<Hello, Show, State, ShowChange> value;
};

void to_json(Json& json, const FeedMessage& message);
void from_json(const Json& json, FeedMessage& message);
