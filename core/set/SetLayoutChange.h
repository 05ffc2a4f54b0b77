#pragma once

#include "config/JsonCoding.h"
#include "config/Splice.h"
#include "set/PlacedEntry.h"
#include "set/SetLayout.h"

#include <cstdint>

// What turns one set layout into the next: its tempo and a splice of its placed entries (a
// run of new entries in place of old ones, the entries after them moved by whole bars). The
// application sends it to a player that holds the layout it was made from, so a finished
// analysis of one track costs the few entries it changed, not the set.
struct SetLayoutChange {
    // Moving a placed entry moves where it starts on the set timeline; nothing else of it.
    struct Moving {
        static bool sameMoved(const PlacedEntry& old, const PlacedEntry& now, std::int64_t shift);
        static bool canMove(const PlacedEntry& entry, std::int64_t shift);
        static void move(PlacedEntry& entry, std::int64_t shift);
    };
    using Entries = Splice<PlacedEntry, Moving>;

    double bpm = 0;  // the new layout's tempo
    Entries entries;

    // The change from `old` to `now`.
    static SetLayoutChange between(const SetLayout& old, const SetLayout& now);
    // Applies the change to `layout`; false, with `layout` unchanged, when it does not fit.
    bool applyTo(SetLayout& layout) const;
    // True when `between` found nothing to change.
    bool empty() const { return entries.empty(); }

    bool operator==(const SetLayoutChange&) const = default;
};

// {"bpm": number, "from": n, "removed": n, "entries": [placed entries], "shift": n}, every key
// required.
void to_json(Json& json, const SetLayoutChange& change);
void from_json(const Json& json, SetLayoutChange& change);
