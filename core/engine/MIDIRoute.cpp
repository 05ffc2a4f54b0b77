/*
 * Stores a forwarding route as JSON and reads it back. The map of controls becomes a flat array,
 * since a JSON object takes only text as keys, and reading walks that array two elements at a
 * time.
 */
#include "engine/MIDIRoute.h"

void to_json(Json& json, const MIDIRoute& route) {
    json = Json::object();
    json["source"] = route.source;
    json["destination"] = route.destination;
    JsonCoding::putOptional(json, "quantize", route.quantize);
    Json controls = Json::array();
    for (const auto& [control, settings] : route.controls) {
        controls.push_back(control);
        controls.push_back(settings);
    }
    json["controls"] = std::move(controls);
}

void from_json(const Json& json, MIDIRoute& route) {
    route.source = JsonCoding::required<std::int32_t>(json, "source");
    route.destination = JsonCoding::required<std::int32_t>(json, "destination");
    route.quantize = JsonCoding::optional<MIDIQuantize>(json, "quantize");
    const Json* controls = JsonCoding::member(json, "controls");
    // The members above have been assigned by now, so a failure from here on leaves `route` partly
    // read.
    if (!controls) JsonCoding::throwMissing("controls");
    if (!controls->is_array()) JsonCoding::throwWrongType("controls", "expected an array");
    // The loop below reads element i + 1 without a check of its own and relies on an even count.
    if (controls->size() % 2 != 0)
        JsonCoding::throwWrongType("controls", "expected alternating controls and settings, but the count is odd");
    // Entries already in `route` would otherwise mix with those read.
    route.controls.clear();
    for (std::size_t i = 0; i < controls->size(); i += 2) {
        const auto control = JsonCoding::decodeAs<MIDIControl>((*controls)[i], "controls");
        route.controls[control] = JsonCoding::decodeAs<MIDIForwardedControl>((*controls)[i + 1], "controls");
    }
}
