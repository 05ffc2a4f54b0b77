#pragma once

#include "visuals-core/Route.h"
#include "feed/BodyJson.h"
#include "config/JsonCoding.h"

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
// default and is kept in an `Unread`, so the record can be written back with it. Every
// failure is a JsonCoding::Failure.
namespace SettingsJson {

// What a record read field by field could not read, kept so that writing the record back
// keeps it: each member whose value could not be read (its field keeps its default), with what
// the record writes in its place, and each route entry that is no route of the visual (also a
// "routes" value that is no list). Writing back (`restore`) puts a member's stored value back
// as long as its field still holds what it was read as, and the routes behind the readable
// ones; a member whose field was changed since is forgotten, the change being the user's.
class Unread {
public:
    // Keeps the stored value of member `key`.
    void keep(std::string_view key, Json stored);
    // Keeps a stored route entry that did not read.
    void keepRoute(Json stored);
    // Notes what the record read (`read`, its JSON) holds for each member kept: what it
    // writes while the field is not changed.
    void settle(const Json& read);
    // Puts what is kept into `written`, the JSON of the record as it stands now (`settle`
    // first); forgets the members whose field was changed.
    void restore(Json& written);
    // How many members and route entries are kept.
    std::size_t count() const { return members_.size() + routes_.size(); }

    bool operator==(const Unread&) const = default;

private:
    struct Member {
        std::string key;
        Json stored;
        Json readAs;  // what the record writes in its place; null when it writes nothing
        bool operator==(const Member&) const = default;
    };
    std::vector<Member> members_;
    std::vector<Json> routes_;
};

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
void readMember(const Json& object, std::string_view key, Unread* unread, bool failsRecord, Read&& read) {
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
void readKnob(const Json& object, std::string_view key, float& field, Unread* unread = nullptr);

template <typename Settings>
void readKnobs(const Json& object, std::span<const KnobKey<Settings>> knobs, Settings& settings, Unread* unread = nullptr) {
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
void readRoutes(const Json& object, std::vector<Route<Target>>& routes, Unread* unread = nullptr) {
    std::vector<Json> unreadable;
    if (auto read = decodeRoutes<Target>(object, "routes", &unreadable)) routes = std::move(*read);
    else if (const Json* value = JsonCoding::member(object, "routes")) unreadable.push_back(*value);
    if (unread)
        for (Json& entry : unreadable) unread->keepRoute(std::move(entry));
}

}  // namespace SettingsJson
