#pragma once

#include "visuals-core/Route.h"
#include "feed/BodyJson.h"
#include "config/JsonCoding.h"
#include "config/UnreadJson.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The JSON rules the three visuals' settings records share. Reading is lenient where the
// record can go on (absent keys keep their defaults, unreadable enumeration values and route
// entries are passed over) and strict where it cannot (a record that is no object or a knob
// that is no number fails the whole record). Read field by field (a record's
// `readLeniently`), nothing but a value that is no object fails: what cannot be read keeps its
// default and is kept in an `UnreadJson` (config), so the record can be written back with it.
// Every failure is a JsonCoding::Failure.
namespace SettingsJson {

// A knob field and its key (the field's name).
template <typename Settings>
struct KnobKey {
    std::string_view key;
    float Settings::*field;
};

// Throws `wrongType` unless `json` is an object.
void requireObject(const Json& json);

// Runs `read` on member `key` of `object` when it is present and not null. When `read` throws
// JsonCoding::Failure, the member is kept in `unread` when there is one and reading goes on;
// without, the failure passes on when `failsRecord`, and the member is passed over otherwise.
template <typename Read>
void readMember(const Json& object, std::string_view key, UnreadJson* unread, bool failsRecord, Read&& read) {
    const Json* value = JsonCoding::member(object, key);
    if (!value) return;
    try {
        read(*value);
    } catch (const JsonCoding::Failure&) {
        if (unread) unread->keep(key, *value);
        else if (failsRecord) throw;
    }
}

// Member `key` into `field`: absent or null keeps it; a number is taken as it is, without
// clamping; a number beyond the float range or anything that is not a number fails the record,
// or is kept in `unread`.
void readKnob(const Json& object, std::string_view key, float& field, UnreadJson* unread = nullptr);

template <typename Settings>
void readKnobs(const Json& object, std::span<const KnobKey<Settings>> knobs, Settings& settings, UnreadJson* unread = nullptr) {
    for (const KnobKey<Settings>& knob : knobs) readKnob(object, knob.key, settings.*knob.field, unread);
}

// Each knob as a number in the float's shortest form.
template <typename Settings>
void writeKnobs(Json& object, std::span<const KnobKey<Settings>> knobs, const Settings& settings) {
    for (const KnobKey<Settings>& knob : knobs) object[std::string(knob.key)] = BodyJson::wireFloat(settings.*knob.field);
}

// "routes" into `routes`: replaced by the readable entries when it is an array, left alone
// otherwise. With `unread`, the entries that are no route, and a value that is no array, are
// kept there.
template <RouteTarget Target>
void readRoutes(const Json& object, std::vector<Route<Target>>& routes, UnreadJson* unread = nullptr) {
    std::vector<Json> unreadable;
    if (auto read = decodeRoutes<Target>(object, "routes", &unreadable)) routes = std::move(*read);
    else if (const Json* value = JsonCoding::member(object, "routes")) unreadable.push_back(*value);
    if (unread)
        for (Json& entry : unreadable) unread->keepElement(std::move(entry), "routes");
}

}  // namespace SettingsJson
