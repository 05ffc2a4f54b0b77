/*
 * Translates the application's messages to and from JSON. Writing visits the variant with
 * `EventWriter`; reading finds the one event name in the object and uses its position in
 * `eventNames` to choose the payload's type. Table, variant and switch must therefore keep the
 * same order.
 */
#include "remote/RemoteEvent.h"

#include "feed/BodyJson.h"

#include <array>

namespace {

using Evt = RemoteEvent;

// In the order of the variant's alternatives.
constexpr std::array<std::string_view, 5> eventNames = {"hello", "library", "show", "state", "compressor"};

struct EventWriter {
    Json operator()(const Evt::Hello& e) const { return JsonCoding::caseObject("hello", e.version); }
    Json operator()(const Evt::Library& e) const { return JsonCoding::caseObject("library", e.library); }
    Json operator()(const Evt::Show& e) const {
        // Both branches are made `Json` so the conditional has one type; a missing show is written
        // as null, not left out.
        return JsonCoding::caseObject("show", e.show ? Json(*e.show) : Json(nullptr));
    }
    Json operator()(const Evt::State& e) const { return JsonCoding::caseObject("state", e.state); }
    Json operator()(const Evt::Compressor& e) const { return JsonCoding::caseObject("compressor", e.amount); }
};

}  // namespace

RemoteEvent RemoteEvent::decode(std::string_view bytes) { return JsonCoding::parse(bytes).get<RemoteEvent>(); }

std::string RemoteEvent::encode() const { return JsonCoding::write(Json(*this)); }

void to_json(Json& json, const RemoteEvent& event) { json = std::visit(EventWriter{}, event.value); }

void from_json(const Json& json, RemoteEvent& event) {
    using JsonCoding::Failure;
    const std::optional<BodyJson::CaseMember> named = BodyJson::soleCase(json, eventNames);
    // No single event name was found, so there is no payload to decode.
    if (!named) throw Failure(Failure::Case::wrongType, "Expected one message");
    const std::size_t index = named->index;
    const Json* payload = &named->payload;
    // Passed to `decodeAs` along with each payload.
    const std::string_view name = eventNames[index];
    switch (index) {
    case 0: event.value = Evt::Hello{JsonCoding::decodeAs<std::int64_t>(*payload, name)}; return;
    case 1: event.value = Evt::Library{JsonCoding::decodeAs<RemoteLibrary>(*payload, name)}; return;
    case 2:
        // Null is tested before decoding because here it is a valid value, meaning no show, and
        // not a malformed `RemoteShow`.
        event.value = Evt::Show{payload->is_null() ? std::nullopt : std::optional(JsonCoding::decodeAs<RemoteShow>(*payload, name))};
        return;
    case 3: event.value = Evt::State{JsonCoding::decodeAs<RemoteState>(*payload, name)}; return;
    // Index 4, "compressor"; a sixth name would need its own case above.
    default: event.value = Evt::Compressor{JsonCoding::decodeAs<double>(*payload, name)}; return;
    }
}
