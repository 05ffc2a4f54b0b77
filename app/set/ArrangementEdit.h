#pragma once

#include "set/PlacedEntry.h"
#include "set/SetEntry.h"
#include "set/SwapBand.h"
#include "config/Uuid.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One named batch of changes to the entries of a set, built from a gesture or a step of the
// user and applied by the set document as one undo step under `name`. The builders read the
// placed entries of the current layout, compute the new values with their edit geometry and
// write them as explicit entry values, so the planner keeps them. They never fail: a gesture
// that changes nothing gives nullopt (move, slide, trimStart, trimEnd) or an edit writing
// the current values (the others). Amounts are whole bars, positive meaning later. Built and
// applied on the main thread; the changes capture only integers, flags and bands.
struct ArrangementEdit {
    // Modifies one entry in place.
    using Change = std::function<void(SetEntry&)>;
    struct EntryChange {
        Uuid id;
        Change change;
    };

    QString name;                       // the localized undo action name
    std::vector<EntryChange> changes;   // run in order

    // Runs the changes in order on the entries they name; a change whose id names no entry
    // is skipped.
    void apply(std::vector<SetEntry>& entries) const;

    // Moves `entry`, and everything after it, by moving the bar of `previous` where it mixes
    // in, its overlap kept ("Move Track"). Moving left a track without a transition slides it.
    static std::optional<ArrangementEdit> move(const PlacedEntry& entry, const PlacedEntry& previous, std::int64_t bars);
    // Slides the track's audio under its place on the timeline ("Slide Track").
    static std::optional<ArrangementEdit> slide(const PlacedEntry& entry, const PlacedEntry& previous, std::int64_t bars);
    // Drags the leading edge of a clip that has a previous entry ("Change Transition").
    static std::optional<ArrangementEdit> trimStart(const PlacedEntry& entry, const PlacedEntry& previous,
                                                    const PlacedEntry* next, std::int64_t bars);
    // Drags a clip's trailing edge ("Change Cue Out" for the last entry, else "Change
    // Transition", which also writes the next entry's overlap and swap bars).
    static std::optional<ArrangementEdit> trimEnd(const PlacedEntry& entry, const PlacedEntry* next, std::int64_t bars);
    // Resizes the transition into `entry` to about `length` bars ("Change Transition").
    static ArrangementEdit resizeTransition(const PlacedEntry& entry, const PlacedEntry& previous, std::int64_t length);
    // Lets `entry` come in at bar `bar` of the previous track ("Move Transition").
    static ArrangementEdit mixIn(const PlacedEntry& entry, const PlacedEntry& previous, std::int64_t bar);
    // Moves one band's swap bar; past the end of the transition the band's swap is switched
    // off, back inside it on again (named by the band's action name).
    static ArrangementEdit swap(SwapBand band, const PlacedEntry& entry, std::int64_t bars);
    // Sets the fade-in (`fadeIn` true) or fade-out length of the entry with `id`, unchanged
    // ("Change Fade In", "Change Fade Out"); the planner limits it to the transition.
    static ArrangementEdit fade(bool fadeIn, Uuid id, std::int64_t length);
};
