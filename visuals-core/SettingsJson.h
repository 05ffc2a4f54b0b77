#pragma once

#include "visuals-core/Route.h"
#include "feed/BodyJson.h"
#include "config/JsonCoding.h"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The JSON rules the three visuals' settings records share. Reading is lenient where the
// record can go on (absent keys keep their defaults, unreadable enumeration values and route
// entries are passed over) and strict where it cannot (a record that is no object or a knob
// that is no number fails the whole record, which the controller then replaces by its
// defaults). Every failure is a JsonCoding::Failure.
namespace SettingsJson {

// A knob field and its key (the field's name).
template <typename Settings>
struct KnobKey {
    std::string_view key;
    float Settings::*field;
};

// Throws `wrongType` unless `json` is an object.
void requireObject(const Json& json);

// Member `key` into `field`: absent or null keeps it; a number is taken as it is, without
// clamping; a number beyond the float range or anything that is not a number throws.
void readKnob(const Json& object, std::string_view key, float& field);

template <typename Settings>
void readKnobs(const Json& object, std::span<const KnobKey<Settings>> knobs, Settings& settings) {
    for (const KnobKey<Settings>& knob : knobs) readKnob(object, knob.key, settings.*knob.field);
}

// Each knob as a number in the float's shortest form.
template <typename Settings>
void writeKnobs(Json& object, std::span<const KnobKey<Settings>> knobs, const Settings& settings) {
    for (const KnobKey<Settings>& knob : knobs) object[std::string(knob.key)] = BodyJson::wireFloat(settings.*knob.field);
}

// "routes" into `routes`: replaced by the readable entries when it is an array, left alone
// otherwise.
template <RouteTarget Target>
void readRoutes(const Json& object, std::vector<Route<Target>>& routes) {
    if (auto read = decodeRoutes<Target>(object, "routes")) routes = std::move(*read);
}

}  // namespace SettingsJson
