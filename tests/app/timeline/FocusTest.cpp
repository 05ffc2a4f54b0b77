/*
 * Checks which transition is offered for editing, given the selected entries, the transition last
 * touched and the bars in view. A table runs the static decision function with explicit inputs,
 * then a TimelineFocus object is asked the same question using the touch and view stored in it.
 * The second test covers the signals that announce changes of this stored state.
 */
#include "app/timeline/TimelineFocus.h"

#include "config/FileUrl.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Touched = TimelineFocus::TouchedTransition;

// Three 32-bar entries with 8-bar transitions: set bars 0–32, 24–56 and 48–80.
std::vector<PlacedEntry> threeEntries() {
    std::vector<PlacedEntry> entries;
    for (std::int64_t i = 0; i < 3; ++i) {
        // Entries are 32 bars long but start 24 apart, which makes the overlap of 8; the first has
        // no predecessor and so overlaps by 0.
        entries.emplace_back(Uuid::random(), FileUrl::fromPath("/music/" + std::to_string(i) + ".flac"), i * 24, 0, 32,
                             i == 0 ? 0 : 8, Swaps{}, SwapBands{}, 0, 0, 32, std::nullopt);
    }
    return entries;
}

}  // namespace

TEST(TimelineFocus, TheTransitionToEditFollowsTheSelectionTheTouchAndTheView) {
    const std::vector<PlacedEntry> e = threeEntries();
    const Uuid removed = Uuid::random();
    const TimelineFocus::Bars atFirstTransition{20, 30};   // shows the transition into entry 1 (bars 24–32)
    const TimelineFocus::Bars atSecondTransition{50, 60};  // shows only the one into entry 2 (bars 48–56)
    const struct Case {
        const char* name;
        std::set<Uuid> selection;
        // The first id is the entry through which the transition was touched, the second the
        // incoming entry that owns the transition.
        std::optional<Touched> touched;
        TimelineFocus::Bars visible;
        // Index of the incoming entry, so 2 stands for the transition from entry 1 into entry 2.
        std::optional<std::size_t> expected;
    } cases[] = {
        {"nothing selected", {}, Touched{e[1].id, e[2].id}, atSecondTransition, std::nullopt},
        {"two selected", {e[0].id, e[1].id}, Touched{e[1].id, e[2].id}, atSecondTransition, std::nullopt},
        {"selected entry not in the set", {Uuid::random()}, std::nullopt, atFirstTransition, std::nullopt},
        {"planner: own transition in view", {e[1].id}, std::nullopt, atFirstTransition, 1},
        {"planner: the next one in view", {e[1].id}, std::nullopt, atSecondTransition, 2},
        {"touched next transition, out of view", {e[1].id}, Touched{e[1].id, e[2].id}, atFirstTransition, 2},
        {"touched own transition, next in view", {e[1].id}, Touched{e[1].id, e[1].id}, atSecondTransition, 1},
        {"touched by another entry", {e[1].id}, Touched{e[0].id, e[1].id}, atSecondTransition, 2},
        {"touched incoming entry removed", {e[1].id}, Touched{e[1].id, removed}, atSecondTransition, 2},
        {"first entry", {e[0].id}, std::nullopt, atSecondTransition, 0},
    };
    // A touch wins over the view only if it came through the selected entry and its incoming entry
    // still exists. Otherwise the view decides: with entry 1 selected, bars 50–60 miss its own
    // transition (24–32) but show the next (48–56), giving 2.
    for (const Case& c : cases) {
        EXPECT_EQ(TimelineFocus::transitionToEdit(e, c.selection, c.touched, c.visible), c.expected) << c.name;
    }

    TimelineFocus focus;
    SetLayout layout;
    layout.bpm = 120;
    layout.entries = e;
    focus.setVisibleBars(atFirstTransition);
    focus.setTouchedTransition(Touched{e[1].id, e[2].id});
    // The view alone would give 1 here, so 2 proves that the stored touch was used.
    EXPECT_EQ(focus.transitionToEdit(layout, {e[1].id}), 2u) << "the object reads its own touch and view";
}

TEST(TimelineFocus, EqualVisibleBarsNotifyOnceEveryTouchNotifies) {
    TimelineFocus focus;
    EXPECT_EQ(focus.visibleBars(), (TimelineFocus::Bars{0, 0}));
    EXPECT_EQ(focus.touchedTransition(), std::nullopt);
    QSignalSpy bars(&focus, &TimelineFocus::visibleBarsChanged);
    QSignalSpy touches(&focus, &TimelineFocus::touchedTransitionChanged);

    focus.setVisibleBars({0, 0});
    EXPECT_EQ(bars.count(), 0) << "equal to the initial range";
    focus.setVisibleBars({4, 20});
    focus.setVisibleBars({4, 20});
    EXPECT_EQ(bars.count(), 1);
    focus.setVisibleBars({4, 21});
    EXPECT_EQ(bars.count(), 2) << "one bound differs";

    const Touched touched{Uuid::random(), Uuid::random()};
    focus.setTouchedTransition(touched);
    // An equal touch is signalled again, unlike an equal range of bars.
    focus.setTouchedTransition(touched);
    EXPECT_EQ(touches.count(), 2);
    focus.setTouchedTransition(std::nullopt);
    EXPECT_EQ(touches.count(), 3);
    EXPECT_EQ(focus.touchedTransition(), std::nullopt);
}
