/*
 * Compares two layouts, applies the difference and codes it as JSON, handing the entry work to
 * Splice, which takes from Moving the rules for shifting an entry by whole bars.
 */
#include "set/SetLayoutChange.h"

#include <tuple>

bool SetLayoutChange::Moving::sameMoved(const PlacedEntry& old, const PlacedEntry& now, std::int64_t shift) {
    std::int64_t start = 0;
    // A sum that overflows counts as no match. With shift 4, an old start of 8 matches only a new
    // start of 12.
    if (__builtin_add_overflow(old.startBar, shift, &start) || start != now.startBar) return false;
    // A PlacedEntry field missing from this list is not compared, so a change in it would pass as
    // a mere move.
    const auto rest = [](const PlacedEntry& e) {
        return std::tie(e.id, e.file, e.cueInBar, e.cueOutBar, e.overlapBars, e.bassSwapBar, e.midSwapBar, e.highSwapBar,
                        e.unswappedBands, e.fadeInBars, e.fadeOutBars, e.barCount, e.grid);
    };
    return rest(old) == rest(now);
}

bool SetLayoutChange::Moving::canMove(const PlacedEntry& entry, std::int64_t shift) {
    std::int64_t start = 0;
    return !__builtin_add_overflow(entry.startBar, shift, &start);
}

// Unchecked addition: canMove must have returned true for the same shift, as signed overflow is
// undefined.
void SetLayoutChange::Moving::move(PlacedEntry& entry, std::int64_t shift) { entry.startBar += shift; }

SetLayoutChange SetLayoutChange::between(const SetLayout& old, const SetLayout& now) {
    return {now.bpm, Entries::between(old.entries, now.entries, [](const PlacedEntry& e) { return e.startBar; })};
}

bool SetLayoutChange::applyTo(SetLayout& layout) const {
    // Entries go first, so a splice that does not fit returns before the tempo changes.
    if (!entries.applyTo(layout.entries)) return false;
    layout.bpm = bpm;
    return true;
}

void to_json(Json& json, const SetLayoutChange& change) {
    json = Json::object();
    json["bpm"] = change.bpm;
    change.entries.write(json, "entries");
}

void from_json(const Json& json, SetLayoutChange& change) {
    // Both parts are read before the assignment, so an exception from either leaves `change` as it
    // was.
    change = SetLayoutChange{JsonCoding::required<double>(json, "bpm"), SetLayoutChange::Entries::read(json, "entries")};
}
