/*
 * Turns a gesture on placed entries into a named list of closures that later write explicit bar
 * values into set entries. The builders that change cues, overlaps or transitions ask PlacedEntry
 * for the resulting geometry and wrap its numbers in the small writers below. Nothing is modified
 * until apply runs. A boundary between two tracks is stored on both sides, the cue out on the
 * earlier entry and the overlap on the later one, so edits that shift it usually carry a change
 * for each.
 */
#include "app/set/ArrangementEdit.h"

#include "app/set/SwapBandNames.h"
#include "set/BarArithmetic.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// A name of the string catalogue (marked with QT_TRANSLATE_NOOP where it is written), localized.
QString named(const char* text) { return QCoreApplication::translate("ArrangementEdit", text); }

// Writes a new start of the entry: cue in, overlap and each swap bar the change holds.
ArrangementEdit::Change writingStart(const PlacedEntry::StartChange& r) {
    // The values are copied into the closure because r refers to a local or temporary of the
    // builder, which is gone by the time the change runs.
    return [cueIn = r.cueIn, overlap = r.overlap, swaps = r.swaps](SetEntry& e) {
        e.cueInBar = cueIn;
        e.overlapBars = overlap;
        e.setSwaps(swaps);
    };
}

// Writes the previous entry's cue out.
ArrangementEdit::Change writingCueOut(std::int64_t cueOut) {
    return [cueOut](SetEntry& e) { e.cueOutBar = cueOut; };
}

// Makes the overlap in use explicit, so the planner keeps it.
ArrangementEdit::Change writingOverlap(std::int64_t overlap) {
    return [overlap](SetEntry& e) { e.overlapBars = overlap; };
}

}  // namespace

void ArrangementEdit::apply(std::vector<SetEntry>& entries) const {
    for (const EntryChange& c : changes) {
        // Entries are looked up by id for each change, so the edit does not depend on their
        // positions in the vector.
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const SetEntry& e) { return e.id == c.id; });
        if (found != entries.end()) c.change(*found);
    }
}

std::optional<ArrangementEdit> ArrangementEdit::move(const PlacedEntry& entry, const PlacedEntry& previous, std::int64_t bars) {
    if (bars == 0) return std::nullopt;
    // Without an overlap, a drag of -4 bars becomes a slide and leaves the previous entry alone,
    // while +4 goes on to move the previous cue out.
    if (entry.overlapBars == 0 && bars < 0) return slide(entry, previous, bars);
    // The offset is added to the current mix-in bar: mixing in at 64 with bars = 8 asks for the
    // cue out that puts the mix-in at 72.
    const std::int64_t cueOut = entry.previousCueOut(BarArithmetic::sum(entry.mixInBar(previous), bars), previous);
    // Compared after the geometry, so a nonzero drag that ends on the same cue out gives no edit.
    if (cueOut == previous.cueOutBar) return std::nullopt;
    return ArrangementEdit{named(QT_TRANSLATE_NOOP("ArrangementEdit", "Move Track")),
                           {{previous.id, writingCueOut(cueOut)}, {entry.id, writingOverlap(entry.overlapBars)}}};
}

std::optional<ArrangementEdit> ArrangementEdit::slide(const PlacedEntry& entry, const PlacedEntry& previous, std::int64_t bars) {
    const PlacedEntry::StartChange r = entry.sliding(bars, previous);
    // A change of the swap bars alone does not count.
    if (r.cueIn == entry.cueInBar && r.overlap == entry.overlapBars) return std::nullopt;
    return ArrangementEdit{named(QT_TRANSLATE_NOOP("ArrangementEdit", "Slide Track")), {{entry.id, writingStart(r)}}};
}

std::optional<ArrangementEdit> ArrangementEdit::trimStart(const PlacedEntry& entry, const PlacedEntry& previous,
                                                          const PlacedEntry* next, std::int64_t bars) {
    const PlacedEntry::StartChange r = entry.trimmingLeadingEdge(bars, previous, next);
    if (r.cueIn == entry.cueInBar && r.overlap == entry.overlapBars) return std::nullopt;
    return ArrangementEdit{named(QT_TRANSLATE_NOOP("ArrangementEdit", "Change Transition")), {{entry.id, writingStart(r)}}};
}

std::optional<ArrangementEdit> ArrangementEdit::trimEnd(const PlacedEntry& entry, const PlacedEntry* next, std::int64_t bars) {
    const PlacedEntry::EndChange r = entry.trimmingTrailingEdge(bars, next);
    // With a next entry, both values must be unchanged to drop the edit: a cue out staying at 96
    // still counts when the next overlap goes from 16 to 8.
    if (r.cueOut == entry.cueOutBar && (next == nullptr || r.nextOverlap == next->overlapBars)) return std::nullopt;
    const QString name = next == nullptr ? named(QT_TRANSLATE_NOOP("ArrangementEdit", "Change Cue Out"))
                                         : named(QT_TRANSLATE_NOOP("ArrangementEdit", "Change Transition"));
    ArrangementEdit edit{name, {{entry.id, writingCueOut(r.cueOut)}}};
    // The next entry is written only when the geometry supplies both its overlap and its swap
    // bars, never just one of them.
    if (next != nullptr && r.nextOverlap && r.nextSwaps) {
        edit.changes.push_back({next->id, [overlap = *r.nextOverlap, swaps = *r.nextSwaps](SetEntry& e) {
                                    e.overlapBars = overlap;
                                    e.setSwaps(swaps);
                                }});
    }
    return edit;
}

ArrangementEdit ArrangementEdit::resizeTransition(const PlacedEntry& entry, const PlacedEntry& previous, std::int64_t length) {
    const PlacedEntry::TransitionChange r = entry.resizingTransition(length, previous);
    return ArrangementEdit{named(QT_TRANSLATE_NOOP("ArrangementEdit", "Change Transition")),
                           {{previous.id, writingCueOut(r.previousCueOut)},
                            {entry.id, writingStart(PlacedEntry::StartChange{r.cueIn, r.overlap, r.swaps})}}};
}

ArrangementEdit ArrangementEdit::mixIn(const PlacedEntry& entry, const PlacedEntry& previous, std::int64_t bar) {
    // Here bar is a position in the previous track, not an offset as in move, so it goes to the
    // geometry as given.
    return ArrangementEdit{named(QT_TRANSLATE_NOOP("ArrangementEdit", "Move Transition")),
                           {{previous.id, writingCueOut(entry.previousCueOut(bar, previous))},
                            {entry.id, writingOverlap(entry.overlapBars)}}};
}

ArrangementEdit ArrangementEdit::swap(SwapBand band, const PlacedEntry& entry, std::int64_t bars) {
    // A band that does not swap sits just past the end of the transition.
    const std::int64_t current = entry.swaps()[band].value_or(BarArithmetic::sum(entry.overlapBars, 1));
    // With an overlap of 16, a band without a swap starts at 17, so bars = -1 puts it at 16; a
    // drag far to the left stops at 0.
    const std::int64_t bar = std::max<std::int64_t>(0, BarArithmetic::sum(current, bars));
    // The end itself still belongs to the transition: with an overlap of 16, bar 16 keeps the swap
    // on and 17 turns it off.
    const bool on = bar <= entry.overlapBars;
    return ArrangementEdit{SwapBandNames::actionName(band), {{entry.id, [band, on, bar](SetEntry& e) {
                                                                   e.setSwapping(band, on);
                                                                   // Written after setSwapping, so the dragged bar is
                                                                   // the value that remains; when the swap goes off, no
                                                                   // bar is written here.
                                                                   if (on) e.*SetEntry::swapBar(band) = bar;
                                                               }}}};
}

ArrangementEdit ArrangementEdit::fade(bool fadeIn, Uuid id, std::int64_t length) {
    if (fadeIn) {
        return ArrangementEdit{named(QT_TRANSLATE_NOOP("ArrangementEdit", "Change Fade In")),
                               {{id, [length](SetEntry& e) { e.fadeInBars = length; }}}};
    }
    return ArrangementEdit{named(QT_TRANSLATE_NOOP("ArrangementEdit", "Change Fade Out")),
                           {{id, [length](SetEntry& e) { e.fadeOutBars = length; }}}};
}
