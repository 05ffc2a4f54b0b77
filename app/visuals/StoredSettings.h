#pragma once

#include "app/visuals/KnobTable.h"
#include "config/JsonCoding.h"
#include "visuals-core/SettingsJson.h"

#include <string>
#include <string_view>
#include <utility>

// How a visual's settings record comes back from the user defaults and goes back there. It is
// read field by field (`readLeniently`, each route brought into range as it is read, `Route::
// bounded`), then every knob is brought into its knob's range: a stored value no knob could
// set (a hand-edited 3e38, a record written by another build) would otherwise reach the drawing
// as an infinite or NaN uniform and leave the output black until a slider moved it back.
//
// Nothing the user stored is erased unseen: a member that cannot be read (a knob stored as
// text or as 1e308, a route that is no route) keeps its default and stays stored, written back
// with the record (`SettingsJson::Unread`) until the user changes that very setting; a stored
// value that is no record at all (a comma missing, not JSON, nested too deep, another type than
// data) gives the defaults and is kept whole, as text under "unreadable".
namespace StoredSettings {

// The member under which a record keeps, as text, a stored value that could not be read as a
// record at all; kept on every later read and write like any member that cannot be read.
inline constexpr std::string_view unreadableKey = "unreadable";

template <typename Settings>
struct Read {
    Settings settings;
    SettingsJson::Unread unread;  // what could not be read, to be written back with the record
};

// The defaults, with `text`, a stored value that is no record, kept under "unreadable".
template <typename Settings>
Read<Settings> unreadable(std::string text) {
    Read<Settings> loaded;
    loaded.unread.keep(unreadableKey, Json(std::move(text)));
    loaded.unread.settle(Json(loaded.settings));
    return loaded;
}

// The record stored as `bytes`. Text that is not UTF-8 reads with U+FFFD in its place.
template <typename Settings>
Read<Settings> read(std::string_view bytes) {
    std::string text = JsonCoding::validUtf8(bytes);
    Json json;
    try {
        json = JsonCoding::parse(text);
    } catch (const JsonCoding::Failure&) {
        return unreadable<Settings>(std::move(text));
    }
    if (!json.is_object()) return unreadable<Settings>(std::move(text));
    Read<Settings> loaded;
    readLeniently(json, loaded.settings, loaded.unread);
    if (const Json* kept = JsonCoding::member(json, unreadableKey)) loaded.unread.keep(unreadableKey, *kept);
    loaded.settings = KnobTable<Settings>::bounded(std::move(loaded.settings));
    loaded.unread.settle(Json(loaded.settings));
    return loaded;
}

// What to store for `settings`: its JSON with what could not be read put back (a member whose
// setting has been changed since is forgotten, see `SettingsJson::Unread::restore`). Throws
// JsonCoding::Failure for a knob that is not finite.
template <typename Settings>
std::string written(const Settings& settings, SettingsJson::Unread& unread) {
    Json json = settings;
    unread.restore(json);
    return JsonCoding::write(json);
}

}  // namespace StoredSettings
