/*
 * Stores the reported bar range and the touched transition, signalling after the store so that
 * listeners read the new value, and turns both with a selection into an entry index. The member
 * overload only passes the stored state to the static one, which decides.
 */
#include "app/timeline/TimelineFocus.h"

#include <algorithm>

void TimelineFocus::setVisibleBars(const Bars& bars) {
    if (bars == visibleBars_) return;
    visibleBars_ = bars;
    emit visibleBarsChanged();
}

void TimelineFocus::setTouchedTransition(std::optional<TouchedTransition> touched) {
    touchedTransition_ = std::move(touched);
    emit touchedTransitionChanged();
}

std::optional<std::size_t> TimelineFocus::transitionToEdit(const SetLayout& layout, const std::set<Uuid>& selection) const {
    return transitionToEdit(layout.entries, selection, touchedTransition_, visibleBars_);
}

std::optional<std::size_t> TimelineFocus::transitionToEdit(const std::vector<PlacedEntry>& entries, const std::set<Uuid>& selection,
                                                           const std::optional<TouchedTransition>& touched, const Bars& visible) {
    if (selection.size() != 1) return std::nullopt;
    const auto byID = [](const Uuid& id) { return [&id](const PlacedEntry& entry) { return entry.id == id; }; };
    const auto selected = std::find_if(entries.begin(), entries.end(), byID(*selection.begin()));
    if (selected == entries.end()) return std::nullopt;
    if (touched && touched->track == selected->id) {
        // A touch stays stored when the entries change, so its incoming entry may be absent here;
        // the choice then falls to the visible bars.
        const auto incoming = std::find_if(entries.begin(), entries.end(), byID(touched->incoming));
        if (incoming != entries.end()) return static_cast<std::size_t>(incoming - entries.begin());
    }
    const std::int64_t chosen = SetLayout::transitionToEdit(static_cast<std::int64_t>(selected - entries.begin()), entries,
                                                            visible.lowerBound, visible.upperBound);
    // A negative or too large choice becomes none, so a returned index is valid for `entries`.
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= entries.size()) return std::nullopt;
    return static_cast<std::size_t>(chosen);
}
