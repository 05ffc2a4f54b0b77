// What an adjusting drag changes: its snapping step, the named edit for a travel in bars and
// the transition it touches. Every edit is computed from the entries captured at the press
// and the total travel, so dragging back to the start gives no edit.
#include "app/timeline/TimelineCanvas.h"
#include "config/Overloaded.h"

#include <QCoreApplication>

namespace {

// A name of the arrangement edits' catalogue, localized.
QString named(const char* text) { return QCoreApplication::translate("ArrangementEdit", text); }

const PlacedEntry* pointer(const std::optional<PlacedEntry>& entry) {
    return entry ? &*entry : nullptr;
}

}  // namespace

using Adjustment = TimelineCanvas::Adjustment;

std::int64_t Adjustment::snapBars(std::int64_t phraseBars, bool coarse) const {
    if (std::holds_alternative<Swap>(value)) return 1;
    return coarse ? phraseBars : 1;
}

std::optional<ArrangementEdit> Adjustment::edit(std::int64_t movedBars) const {
    return std::visit(
        Overloaded{
            [&](const Move& a) { return ArrangementEdit::move(a.entry, a.previous, movedBars); },
            [&](const Slide& a) { return ArrangementEdit::slide(a.entry, a.previous, movedBars); },
            [&](const Transition& a) -> std::optional<ArrangementEdit> {
                const PlacedEntry::TransitionMove moved = a.entry.movingTransition(movedBars, a.previous);
                if (moved.previousCueOut == a.previous.cueOutBar) return std::nullopt;
                // The overlap is written as shown, so the planner keeps the dragged length.
                return ArrangementEdit{named(QT_TRANSLATE_NOOP("ArrangementEdit", "Move Transition")),
                                       {{a.previous.id, [cueOut = moved.previousCueOut](SetEntry& e) { e.cueOutBar = cueOut; }},
                                        {a.entry.id, [cueIn = moved.cueIn, overlap = a.entry.overlapBars](SetEntry& e) {
                                             e.cueInBar = cueIn;
                                             e.overlapBars = overlap;
                                         }}}};
            },
            [&](const TrimStart& a) { return ArrangementEdit::trimStart(a.entry, a.previous, pointer(a.next), movedBars); },
            [&](const TrimFirstStart& a) -> std::optional<ArrangementEdit> {
                const std::int64_t cueIn = a.entry.firstCueIn(movedBars, pointer(a.next));
                if (cueIn == a.entry.cueInBar) return std::nullopt;
                return ArrangementEdit{named(QT_TRANSLATE_NOOP("ArrangementEdit", "Change Cue In")),
                                       {{a.entry.id, [cueIn](SetEntry& e) { e.cueInBar = cueIn; }}}};
            },
            [&](const TrimEnd& a) { return ArrangementEdit::trimEnd(a.entry, pointer(a.next), movedBars); },
            [&](const Swap& a) { return std::optional<ArrangementEdit>(ArrangementEdit::swap(a.band, a.entry, movedBars)); },
        },
        value);
}

std::optional<Uuid> Adjustment::transition() const {
    return std::visit(Overloaded{
                          [](const TrimFirstStart&) { return std::optional<Uuid>(); },
                          [](const TrimEnd& a) { return a.next ? std::optional<Uuid>(a.next->id) : std::nullopt; },
                          [](const auto& a) { return std::optional<Uuid>(a.entry.id); },
                      },
                      value);
}
