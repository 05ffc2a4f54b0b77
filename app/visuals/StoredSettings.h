#pragma once

#include "app/visuals/KnobTable.h"
#include "config/JsonCoding.h"

#include <exception>
#include <optional>
#include <string_view>

// How a visual's settings record comes back from the user defaults: read leniently from its
// JSON (each route brought into range as it is read, `Route::bounded`), then every knob
// brought into its knob's range. A stored value no knob could set (a
// hand-edited 3e38, a record written by another build) would otherwise reach the drawing as an
// infinite or NaN uniform and leave the output black until a slider moved it back.
namespace StoredSettings {

// The record stored as `json`; none when it does not decode (the caller keeps its defaults).
template <typename Settings>
std::optional<Settings> read(std::string_view json) {
    try {
        Settings record;
        from_json(JsonCoding::parse(json), record);
        return KnobTable<Settings>::bounded(std::move(record));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace StoredSettings
