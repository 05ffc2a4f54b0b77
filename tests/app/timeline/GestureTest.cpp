/*
 * Sends mouse events to a timeline canvas and checks what reaches its host: edits, live edits,
 * moves, seeks, selections and touched transitions. A press picks an adjustment from the zone
 * under the pointer, moves turn the travel into whole steps and show a preview, and the release
 * commits the result. Swap markers differ, as they edit the host during the drag, and Control
 * drags reorder clips instead of adjusting them. GestureScene fixes the geometry, so the
 * coordinates in the tests follow from its scale and origin.
 */
#include "SetHost.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

using namespace CanvasFixture;
using Adjustment = TimelineCanvas::Adjustment;

namespace {

// Three 32-bar tracks with 8-bar transitions (set bars 0–32, 24–56 and 48–80) on an 800 × 200
// canvas, or the tracks given. At 4 points per bar from time 0: clip 0 spans x 0 to 128 on
// lane 0 (y 32 to 108, body from 52), clip 1 x 96 to 224 on lane 1 (y 116 to 192, body from
// 136), clip 2 x 192 to 320 on lane 0; the bridge into clip 1 is x 96 to 128, y 106 to 118.
struct GestureScene {
    TestCanvas canvas;
    SetHost host;

    explicit GestureScene(const std::vector<Track>& tracks = {{32, 0}, {32, 8}, {32, 8}}, double pointsPerBar = 4, double origin = 0)
        : host(canvas, tracks) {
        canvas.resize(800, 200);
        canvas.userHasNavigated = true;
        // A bar lasts 2 seconds here, so points per second are half the points per bar.
        canvas.setPointsPerSecond(pointsPerBar / 2);
        canvas.setOrigin(origin);
    }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, at, canvas.mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
        // sendEvent returns after the canvas has handled the event, so a test can check the canvas
        // and host straight away.
        QCoreApplication::sendEvent(&canvas, &event);
    }
    void press(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers); }
    void move(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { send(QEvent::MouseMove, at, Qt::LeftButton, modifiers); }
    void release(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        send(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
    }
    // A press at `from`, a drag by `dx` and a release there.
    void drag(QPointF from, qreal dx, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        press(from, modifiers);
        move(from + QPointF(dx, 0), modifiers);
        release(from + QPointF(dx, 0), modifiers);
    }
    // Follows Qt's order for a real double click, where the second press arrives as the
    // double-click event, between two releases.
    void doubleClick(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        press(at, modifiers);
        release(at, modifiers);
        send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, modifiers);
        release(at, modifiers);
    }
};

// The entries after an edit (none: unchanged).
std::vector<SetEntry> applied(const SetHost& host, const std::optional<ArrangementEdit>& edit) {
    // Works on a copy, so the host stays as it is and several edits can be compared by their
    // results from the same starting point.
    std::vector<SetEntry> entries = host.entries;
    if (edit) edit->apply(entries);
    return entries;
}

}  // namespace

TEST(Gestures, APressChoosesItsAdjustmentByZone) {
    GestureScene scene;
    const std::optional<std::size_t> none;
    const struct {
        QPointF point;
        // As the cases show: 0 moves, 1 slides, 2 changes a transition, 3 trims a leading edge
        // with a transition, 4 trims the first clip's leading edge and 5 trims a trailing edge.
        std::size_t kind;  // the Adjustment alternative
        // The entry being adjusted, which need not be the clip under the pointer: a press on the
        // first clip's body at x 60 adjusts entry 1, the owner of the transition.
        std::size_t entry;
        std::optional<std::size_t> touched;
    } cases[] = {
        {{2, 80}, 4, 0, none},      // the first clip's leading edge: its cue in, no transition
        {{126, 80}, 5, 0, 1},       // a trailing edge touches the next clip's transition
        {{60, 80}, 2, 1, 1},        // the first clip's body drags the transition out of it
        {{110, 112}, 2, 1, 1},      // the bridge
        {{110, 160}, 2, 1, 1},      // the overlapping bodies
        {{160, 125}, 1, 1, 1},      // a header slides
        {{160, 160}, 0, 1, 1},      // a body moves
        {{98, 160}, 3, 1, 1},       // a leading edge with a transition
        {{300, 80}, 0, 2, 2},
    };
    // One scene serves the whole table because a click without travel changes no entry; the
    // touches are cleared so that the count below belongs to this press.
    for (const auto& c : cases) {
        scene.host.touched.clear();
        scene.press(c.point);
        ASSERT_TRUE(scene.canvas.gesture) << c.point.x() << ", " << c.point.y();
        const auto* adjust = std::get_if<TimelineCanvas::Gesture::Adjust>(&scene.canvas.gesture->value);
        ASSERT_NE(adjust, nullptr);
        EXPECT_EQ(adjust->adjustment.value.index(), c.kind) << c.point.x() << ", " << c.point.y();
        // The visitor compiles only while every alternative of the variant has an `entry` member.
        const Uuid entry = std::visit([](const auto& a) { return a.entry.id; }, adjust->adjustment.value);
        EXPECT_EQ(entry, scene.host.id(c.entry)) << c.point.x() << ", " << c.point.y();
        ASSERT_EQ(scene.host.touched.size(), 1u);
        EXPECT_EQ(scene.host.touched[0].second, c.touched ? std::optional<Uuid>(scene.host.id(*c.touched)) : std::nullopt);
        scene.release(c.point);
        EXPECT_FALSE(scene.canvas.gesture);
    }
    EXPECT_TRUE(scene.host.edits.empty()) << "clicks commit nothing";
}

TEST(Gestures, ShiftStepsByPhrasesExceptSwaps) {
    const PlacedEntry entry;
    const Adjustment kinds[] = {{Adjustment::Move{entry, entry}},           {Adjustment::Slide{entry, entry}},
                                {Adjustment::Transition{entry, entry}},     {Adjustment::TrimStart{entry, entry, std::nullopt}},
                                {Adjustment::TrimFirstStart{entry, std::nullopt}}, {Adjustment::TrimEnd{entry, std::nullopt}}};
    for (const Adjustment& kind : kinds) {
        // The first argument is the phrase length in bars, the second whether Shift is held.
        EXPECT_EQ(kind.snapBars(8, true), 8) << kind.value.index();
        EXPECT_EQ(kind.snapBars(8, false), 1) << kind.value.index();
    }
    const Adjustment swap{Adjustment::Swap{SwapBand::low, entry}};
    EXPECT_EQ(swap.snapBars(8, true), 1);
    // A swap asked for no travel still gives an edit (back where a moved marker started).
    EXPECT_TRUE(swap.edit(0).has_value());
}

TEST(Gestures, BodyDragsMoveByWholeStepsOfTheTravel) {
    // 25 points per bar, clip 2 from x 75.
    const QPointF body(400, 80);
    const struct {
        qreal dx;
        Qt::KeyboardModifiers modifiers;
        std::optional<std::int64_t> startBar;  // clip 2's start after the release; none: no edit
    } cases[] = {
        {12.25, Qt::NoModifier, std::nullopt},       // 0.49 bar
        {12.5, Qt::NoModifier, 49},                  // 0.5 bar: one bar
        {-12.5, Qt::NoModifier, 47},
        {97.5, Qt::ShiftModifier, std::nullopt},     // 3.9 bars
        {100, Qt::ShiftModifier, 56},                // 4 bars: a phrase
    };
    // Travel is rounded to the nearest step, halves away from zero: 12.5 / 25 is half a bar and
    // gives 1, −12.5 gives −1. With Shift the step is 8 bars, so 3.9 bars give none and 4 bars a
    // full phrase, from bar 48 to 56.
    for (const auto& c : cases) {
        // An origin of 90 s is bar 45, which puts clip 2's start at (48 − 45) × 25 = 75 points.
        // Each case needs a new scene, since a committed move changes the host's entries.
        GestureScene scene({{32, 0}, {32, 8}, {32, 8}}, 25, 90);
        scene.press(body, c.modifiers);
        scene.move(body + QPointF(c.dx, 0), c.modifiers);
        EXPECT_EQ(scene.canvas.preview.has_value(), c.startBar.has_value()) << c.dx;
        if (c.startBar) {
            EXPECT_EQ(scene.canvas.shownClips()[2].placed.startBar, *c.startBar) << "the preview";
        }
        scene.release(body + QPointF(c.dx, 0), c.modifiers);
        if (!c.startBar) {
            EXPECT_TRUE(scene.host.edits.empty()) << c.dx;
            continue;
        }
        ASSERT_EQ(scene.host.edits.size(), 1u) << c.dx;
        EXPECT_EQ(scene.host.edits[0].name, "Move Track");
        EXPECT_EQ(scene.host.placed(2).startBar, *c.startBar) << c.dx;
        EXPECT_FALSE(scene.canvas.preview) << "the host's clips replace the preview";
    }
}

TEST(Gestures, ATransitionDraggedPastItsLimitGivesTheLimitsEdit) {
    GestureScene scene;
    const Adjustment transition{Adjustment::Transition{scene.host.placed(1), scene.host.placed(0)}};
    EXPECT_FALSE(transition.edit(0)) << "back where it started";
    // Searches for the first travel after which one more bar changes nothing. If the result kept
    // changing, the loop would stop at 200 and fail the assertion below.
    std::int64_t limit = 1;
    while (limit < 200 && applied(scene.host, transition.edit(limit + 1)) != applied(scene.host, transition.edit(limit))) ++limit;
    ASSERT_LT(limit, 200);
    const std::optional<ArrangementEdit> far = transition.edit(1000);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->name, "Move Transition");
    EXPECT_EQ(applied(scene.host, far), applied(scene.host, transition.edit(limit)));

    // On the canvas: dragged far and back to the start, nothing is committed.
    scene.press({110, 112});
    // 590 points are over 147 bars, far past the limit, yet a preview of the limited edit is still
    // shown.
    scene.move({700, 112});
    EXPECT_TRUE(scene.canvas.preview);
    scene.move({110, 112});
    EXPECT_FALSE(scene.canvas.preview);
    scene.release({110, 112});
    EXPECT_TRUE(scene.host.edits.empty());
}

TEST(Gestures, TheFirstClipsLeadingEdgeChangesItsCueIn) {
    GestureScene scene;
    // 8 points at 4 per bar trim 2 bars.
    scene.drag({2, 80}, 8);
    ASSERT_EQ(scene.host.edits.size(), 1u);
    EXPECT_EQ(scene.host.edits[0].name, "Change Cue In");
    ASSERT_EQ(scene.host.edits[0].changes.size(), 1u);
    EXPECT_EQ(scene.host.edits[0].changes[0].id, scene.host.id(0));
    EXPECT_EQ(scene.host.placed(0).cueInBar, 2);
    EXPECT_EQ(scene.host.placed(1).overlapBars, 8) << "the transition is untouched";
    EXPECT_EQ(scene.host.touched.back(), (std::pair<Uuid, std::optional<Uuid>>{scene.host.id(0), std::nullopt}));
}

TEST(Gestures, ARulerPressSeeksToTheNearerBarLine) {
    GestureScene scene;
    scene.press({13, 10});  // 6.5 s, between bars 3 and 4
    scene.release({13, 10});
    scene.press({13, 10});
    scene.move({15, 10});   // 7.5 s
    scene.release({15, 10});
    // At 2 points per second the bar lines are 4 points apart. Each gesture gives one seek, to the
    // line nearest its release: 6.5 s goes to 6 and 7.5 s to 8.
    EXPECT_EQ(scene.host.seeks, (std::vector<double>{6, 8}));
    EXPECT_TRUE(scene.host.selections.empty()) << "the ruler leaves the selection alone";
}

TEST(Gestures, ASwapMarkerDraggedAndBackMakesTwoLiveEdits) {
    GestureScene scene({{32, 0}, {32, 8}}, 10);  // clip 1 from x 240, its body y 136 to 192
    const std::vector<TimelineCanvas::SwapMarker> markers = scene.canvas.markers(scene.canvas.clips()[1]);
    ASSERT_FALSE(markers.empty());
    const QPointF marker(markers[0].x, 170);
    ASSERT_EQ(scene.host.placed(1).bassSwapBar, 4);
    scene.press(marker);
    scene.move(marker + QPointF(4, 0));   // under half a bar: nothing yet
    EXPECT_TRUE(scene.host.liveEdits.empty());
    // 10 points are one bar, so the host's swap goes from bar 4 to 5 before any release.
    scene.move(marker + QPointF(10, 0));
    EXPECT_EQ(scene.host.placed(1).bassSwapBar, 5);
    scene.move(marker + QPointF(12, 0));  // the same bar: no second call
    // No travel remains, but the host already holds bar 5, so a second live edit has to restore
    // bar 4. This is why a swap yields an edit even for a travel of 0.
    scene.move(marker);
    scene.release(marker);
    ASSERT_EQ(scene.host.liveEdits.size(), 2u);
    // The flag is false for the drag's first live edit and true for the one that follows it.
    EXPECT_FALSE(scene.host.liveEdits[0].second);
    EXPECT_TRUE(scene.host.liveEdits[1].second);
    EXPECT_EQ(scene.host.placed(1).bassSwapBar, 4);
    EXPECT_TRUE(scene.host.edits.empty()) << "live edits are not committed again";
}

TEST(Gestures, TheOnlyClipIsReorderedPastFourPoints) {
    GestureScene scene({{32, 0}});
    // Exactly 4 points still count as a click.
    scene.drag({60, 80}, 4);
    EXPECT_TRUE(scene.host.moves.empty());
    scene.drag({60, 80}, 5);
    ASSERT_EQ(scene.host.moves.size(), 1u);
    // No second id means there is no clip to be placed before, so the clip goes to the end.
    EXPECT_EQ(scene.host.moves[0], (std::pair<TimelineCanvas::IDs, std::optional<Uuid>>{{scene.host.id(0)}, std::nullopt}));
}

TEST(Gestures, AControlDragDropsBeforeTheFirstClipWhoseMiddleItPasses) {
    // Middles at 32, 80 and 128 s; 2 points per second.
    const struct {
        qreal dx;
        std::optional<std::size_t> before;
    } cases[] = {{97, 2}, {193, std::nullopt}, {95, 1}};
    // The dragged clip's own middle decides, not the pointer. It starts at 64 points, with the
    // others at 160 and 256: 97 takes it to 161, past clip 1; 193 to 257, past both; 95 only to
    // 159, so it stays before clip 1.
    for (const auto& c : cases) {
        GestureScene scene;
        // The plain click selects clip 0 first, so the Control drag begins on a clip that is
        // already selected.
        scene.press({60, 80});
        scene.release({60, 80});
        scene.drag({60, 80}, c.dx, Qt::ControlModifier);
        ASSERT_EQ(scene.host.moves.size(), 1u) << c.dx;
        EXPECT_EQ(scene.host.moves[0].first, TimelineCanvas::IDs{scene.host.id(0)});
        EXPECT_EQ(scene.host.moves[0].second, c.before ? std::optional<Uuid>(scene.host.id(*c.before)) : std::nullopt) << c.dx;
    }
}

TEST(Gestures, AControlPressOnAnUnselectedClipMovesTheWholeSelection) {
    GestureScene scene;
    scene.press({160, 160});
    scene.release({160, 160});
    // Without Control, a drag from this point would adjust the transition into clip 1. With it,
    // the press adds clip 0 to the selection and the drag carries both clips.
    scene.drag({60, 80}, 20, Qt::ControlModifier);
    ASSERT_EQ(scene.host.moves.size(), 1u);
    EXPECT_EQ(scene.host.moves[0].first, (TimelineCanvas::IDs{scene.host.id(0), scene.host.id(1)}));
    EXPECT_EQ(scene.canvas.selectedIDs(), (TimelineCanvas::IDs{scene.host.id(0), scene.host.id(1)})) << "the added clip stays";
}

TEST(Gestures, ADoubleClickZoomsToTheTransition) {
    GestureScene scene;
    scene.doubleClick({160, 160});
    // The 800 points span 48 seconds or 24 bars: the 8-bar transition with 8 bars on either side.
    // Clip 1 starts at bar 24, so the view begins at bar 16, which is 32 s.
    EXPECT_DOUBLE_EQ(scene.canvas.pointsPerSecond(), 800.0 / 48);
    EXPECT_DOUBLE_EQ(scene.canvas.origin(), 2.0 * 24 - 2.0 * 8);
    EXPECT_FALSE(scene.canvas.gesture);
    EXPECT_TRUE(scene.host.edits.empty());
    EXPECT_EQ(scene.host.touched.back(), (std::pair<Uuid, std::optional<Uuid>>{scene.host.id(1), scene.host.id(1)}));

    GestureScene shifted;
    shifted.doubleClick({160, 160}, Qt::ShiftModifier);
    // The scale is still the scene's 2 points per second: with Shift the double click does not
    // zoom.
    EXPECT_DOUBLE_EQ(shifted.canvas.pointsPerSecond(), 2);
    EXPECT_EQ(shifted.host.selections.back(), TimelineCanvas::IDs{shifted.host.id(1)}) << "the range selection at mouse-up";
}
