#pragma once

#include "app/visuals/KnobTable.h"
#include "config/JsonCoding.h"
#include "config/UnreadJson.h"

#include <string>
#include <string_view>
#include <utility>

// How a visual's settings record comes back from the user defaults and goes back there. It is
// read field by field (`readLeniently`, each route brought into range as it is read, `Route::
// bounded`), then every knob is brought into its knob's range: a stored value no knob could
// set (a hand-edited 3e38, a record written by another build) would otherwise reach the drawing
// as an infinite or NaN uniform and leave the output black until a slider moved it back.
//
// Nothing the user stored is erased unseen, by the rule every stored record follows
// (`UnreadJson`): a member that cannot be read (a knob stored as text or as 1e308, a route that
// is no route) keeps its default and stays stored until the user changes that very setting; a
// stored value that is no record at all gives the defaults and is kept whole, as text under
// "unreadable".
namespace StoredSettings {

template <typename Settings>
struct Read {
    Settings settings;
    UnreadJson unread;  // what could not be read, to be written back with the record
};

// The record as `UserDefaults::record` (or `UnreadJson::read`) gives it: its fields, with what
// could not be read kept; the defaults where it is no record.
template <typename Settings>
Read<Settings> read(UnreadJson::Read stored) {
    Read<Settings> loaded;
    loaded.unread = std::move(stored.unread);
    if (stored.record.is_object()) readLeniently(stored.record, loaded.settings, loaded.unread);
    loaded.settings = KnobTable<Settings>::bounded(std::move(loaded.settings));
    loaded.unread.settle(Json(loaded.settings));
    return loaded;
}

// The record stored as `bytes`.
template <typename Settings>
Read<Settings> read(std::string_view bytes) {
    return read<Settings>(UnreadJson::read(bytes, Json::value_t::object));
}

// What to store for `settings`: its JSON with what could not be read put back (a member whose
// setting has been changed since is forgotten, see `UnreadJson::restore`). Throws
// JsonCoding::Failure for a knob that is not finite.
template <typename Settings>
std::string written(const Settings& settings, UnreadJson& unread) {
    Json json = settings;
    unread.restore(json);
    return JsonCoding::write(json);
}

}  // namespace StoredSettings
