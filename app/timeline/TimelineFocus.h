#pragma once

#include "set/PlacedEntry.h"
#include "set/SetLayout.h"
#include "config/Uuid.h"

#include <QObject>

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

// Which part of the loaded set the user is looking at and working on, so that edits that do
// not come from a drag on the timeline (the transition inspector, keyboard shortcuts, MIDI
// actions) act on the transition the user means. One per main window; only the timeline's
// host writes it, from what the canvas reports; everyone else reads it. Main thread only.
class TimelineFocus : public QObject {
    Q_OBJECT
public:
    // A closed range of set bars.
    struct Bars {
        double lowerBound = 0;
        double upperBound = 0;
        bool operator==(const Bars&) const = default;
    };
    // The transition the user last touched: `track` is the entry clicked or acted on,
    // `incoming` the entry whose incoming transition it is.
    struct TouchedTransition {
        Uuid track;
        Uuid incoming;
        bool operator==(const TouchedTransition&) const = default;
    };

    explicit TimelineFocus(QObject* parent = nullptr) : QObject(parent) {}

    // The set bars from the left to the right edge of the timeline, as last reported; 0...0
    // at first. Setting a range equal in both bounds stores it without a signal.
    const Bars& visibleBars() const { return visibleBars_; }
    void setVisibleBars(const Bars& bars);
    // Every assignment signals, an equal one too: touching the same transition again is news.
    const std::optional<TouchedTransition>& touchedTransition() const { return touchedTransition_; }
    void setTouchedTransition(std::optional<TouchedTransition> touched);

    // The position in `layout` of the entry whose incoming transition edits act on, for the
    // present selection; none unless exactly one entry of the layout is selected.
    std::optional<std::size_t> transitionToEdit(const SetLayout& layout, const std::set<Uuid>& selection) const;
    // The rule itself: the touched transition of the selected entry while its incoming entry
    // is in the set, else the planner's choice for the selected entry and the visible bars.
    static std::optional<std::size_t> transitionToEdit(const std::vector<PlacedEntry>& entries, const std::set<Uuid>& selection,
                                                       const std::optional<TouchedTransition>& touched, const Bars& visible);

signals:
    void visibleBarsChanged();
    void touchedTransitionChanged();

private:
    Bars visibleBars_;
    std::optional<TouchedTransition> touchedTransition_;
};
