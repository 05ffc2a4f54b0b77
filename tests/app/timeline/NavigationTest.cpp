/*
 * Tests how a timeline canvas changes its scale and origin when it is zoomed, scrolled, pinched or
 * swiped, and when a swipe edits a fade instead of panning. A scene joins a canvas to a host that
 * supplies the clips and records edits, selections and touched transitions. Tests first place the
 * view at a known origin (seconds at the left edge) and scale (points per second), then send input
 * and compare the result with x = (time - origin) × scale. Heads are given in bars, so at 2
 * seconds a bar the numbers double when they become times.
 */
#include "SetHost.h"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace CanvasFixture;
using WheelPhase = WheelInput::Phase;

namespace {

// Three 32-bar tracks with 8-bar transitions at 2-second bars (set bars 0 to 80, 160 s) on
// an 800 × 200 canvas at scale 1, fitted: 760 points for 160 s.
struct NavigationScene {
    // The canvas is declared before the host because members are built in declaration order and
    // the host's constructor takes the canvas.
    TestCanvas canvas;
    SetHost host;
    std::vector<TimelinePosition> positions;

    // Each pair is a track's length in bars and the length of the transition into it, so the clips
    // cover bars 0 to 32, 24 to 56 and 48 to 80.
    explicit NavigationScene(qreal width = 800) : host(canvas, {{32, 0}, {32, 8}, {32, 8}}) {
        canvas.resize(static_cast<int>(width), 200);
        // The callback holds the scene's address, so a scene must stay where it was built and not
        // be copied or moved.
        canvas.onPositionChange = [this](const TimelinePosition& p) { positions.push_back(p); };
    }
    void place(double origin, double pointsPerSecond) {
        canvas.setPointsPerSecond(pointsPerSecond);
        canvas.setOrigin(origin);
        // Cleared last, so that a report caused by the placing itself does not count in a test.
        positions.clear();
    }
};

// The first field tells a trackpad, whose delta is already in points, from a wheel, whose delta
// counts 120 a notch. Trackpad gestures are bounded by their phase, so the time can stay 0.
WheelInput trackpad(QPointF delta, WheelPhase phase, double at = 0) {
    return WheelInput{true, delta, false, phase, at};
}

// A notch has no phase, which leaves its time as the means to tell where one gesture ends and the
// next begins.
WheelInput notch(double at) {
    return WheelInput{false, QPointF(0, 120), false, WheelPhase::none, at};
}

}  // namespace

TEST(Navigation, ZoomsThatChangeNothingReportNothing) {
    NavigationScene scene;
    EXPECT_EQ(scene.canvas.zoomRange(), (TimelineCanvas::ZoomRange{760.0 / 160, 400}));
    scene.place(10, 400);
    // The scale is already at the upper limit of 400, so the factor 1.5 is clamped away and the
    // origin must not move either.
    scene.canvas.zoom(1.5, std::nullopt);
    EXPECT_EQ(scene.canvas.pointsPerSecond(), 400);
    EXPECT_EQ(scene.canvas.origin(), 10);
    EXPECT_TRUE(scene.positions.empty());

    // A factor within rounding of 1 changes nothing either.
    scene.place(10, 7);
    scene.canvas.zoom(1 + 1e-13, std::nullopt);
    EXPECT_EQ(scene.canvas.pointsPerSecond(), 7);
    EXPECT_TRUE(scene.positions.empty());

    // Without clips the range is the whole one.
    TestCanvas empty;
    empty.resize(800, 200);
    EXPECT_EQ(empty.zoomRange(), (TimelineCanvas::ZoomRange{0.02, 400}));
}

TEST(Navigation, ZoomingOutAllTheWayLandsOnTheFittedView) {
    NavigationScene scene;
    scene.place(37, 10);
    // The second step would give 10 × 4/9 = 4.44, below the fitted 4.75, so the scale stops there
    // and the other steps must leave it alone.
    for (int i = 0; i < 30; ++i) scene.canvas.zoom(2.0 / 3, std::nullopt);
    EXPECT_EQ(scene.canvas.pointsPerSecond(), 760.0 / 160);
    // The fitted set leaves 800 - 760 = 40 points, 20 on each side, so time 0 is at x 20 and the
    // origin is negative, about -4.2 s.
    EXPECT_EQ(scene.canvas.origin(), -20 / (760.0 / 160));
    EXPECT_TRUE(scene.canvas.userHasNavigated);
}

TEST(Navigation, ZoomsAroundATransitionTheHeadOrTheMiddle) {
    NavigationScene scene;
    const TimelineClip third = scene.canvas.clips()[2];
    const double middle = scene.canvas.transitionMiddle(third);  // bar 52: 104 s

    // Off screen: centred first, then zoomed around its middle.
    scene.place(0, 10);
    // The view shows 0 to 80 s and the middle is at 104 s, so it is brought to x 400 before the
    // scale changes.
    scene.canvas.zoom(1.5, third.id());
    EXPECT_EQ(scene.canvas.pointsPerSecond(), 15);
    EXPECT_NEAR(scene.canvas.x(middle), 400, 1e-9);

    // On screen: the time under its middle stays put.
    scene.place(90, 10);
    scene.canvas.zoom(2, third.id());
    // Before the zoom the middle is at (104 - 90) × 10 = 140, and it has to be there afterwards at
    // 20 points per second.
    EXPECT_NEAR(scene.canvas.x(middle), 140, 1e-9);

    // The first clip has no transition: around the followed head when it is in view...
    scene.canvas.playhead = [] { return TimelineCanvas::Head{10, false}; };  // 20 s
    scene.place(0, 10);
    scene.canvas.zoom(2, scene.canvas.clips()[0].id());
    EXPECT_NEAR(scene.canvas.x(20), 200, 1e-9);
    // ...else around the middle of the view.
    scene.place(60, 10);
    // The view now starts at 60 s, so the head at 20 s is out of sight. The time at x 400 is 100
    // s, and keeping it there at 20 points per second gives an origin of 80.
    scene.canvas.zoom(2, std::nullopt);
    EXPECT_NEAR(scene.canvas.origin(), 60 + 400.0 / 10 - 400.0 / 20, 1e-9);
}

TEST(Navigation, WhileFollowingEveryZoomKeepsTheHeadAtASixth) {
    NavigationScene scene(600);  // the follow point at x 100
    scene.canvas.playhead = [] { return TimelineCanvas::Head{40, true}; };  // 80 s
    scene.place(0, 10);
    scene.canvas.followPlayhead(80);
    ASSERT_EQ(scene.canvas.x(80), 100);

    const auto stillFollowed = [&](const char* what) {
        EXPECT_NEAR(scene.canvas.x(80), 100, 1e-9) << what;
        EXPECT_TRUE(scene.canvas.followsPlayhead()) << what;
    };
    // A playing, followed head takes precedence over the clip passed here, and over the pointer
    // positions in the calls below.
    scene.canvas.zoom(1.5, scene.canvas.clips()[2].id());
    stillFollowed("menu zoom around a transition");
    scene.canvas.scrollWheel(notch(1), Qt::ControlModifier, QPointF(550, 100));
    stillFollowed("wheel with Control");
    scene.canvas.scrollWheel(trackpad({0, -30}, WheelPhase::changed), Qt::AltModifier, QPointF(20, 100));
    stillFollowed("trackpad with Alt");
    scene.canvas.magnify(-0.25, QPointF(500, 100));
    stillFollowed("pinch");
    // Following keeps the view where the head wants it, even before the set's start.
    scene.canvas.playhead = [] { return TimelineCanvas::Head{1, true}; };
    scene.place(-10, 10);
    scene.canvas.zoom(2, std::nullopt);
    // The fixed point is the time at x 100, not the head: that is 0 s at first, while the head at
    // 2 s is at x 120. Doubling the scale therefore moves the origin from -10 to -5.
    EXPECT_NEAR(scene.canvas.origin(), -10 + 100.0 / 10 - 100.0 / 20, 1e-9);
}

TEST(Navigation, ScrollingKeepsTheSetWithinHalfAView) {
    NavigationScene scene;
    scene.place(0, 10);  // 80 s in view
    const double duration = 160;
    scene.canvas.scrollWheel(trackpad({0, 5000}, WheelPhase::began), Qt::NoModifier, QPointF(400, 10));
    // Half the view is 400 points, or 40 s at this scale, so the limits are -40 and 160 - 40 = 120
    // however large the delta is.
    EXPECT_EQ(scene.canvas.origin(), -40) << "the set start stops at the view's middle";
    scene.canvas.scrollWheel(trackpad({-90000, 0}, WheelPhase::began), Qt::NoModifier, QPointF(400, 10));
    EXPECT_EQ(scene.canvas.origin(), duration - 40) << "the set end stops at the view's middle";
    // A wheel notch moves 12 points; the larger axis counts.
    scene.place(50, 10);
    scene.canvas.scrollWheel(WheelInput{false, QPointF(-240, 120), false, WheelPhase::none, 0}, Qt::NoModifier, QPointF(400, 10));
    // The horizontal -240 outweighs the vertical 120 and makes two notches, 24 points or 2.4 s; a
    // negative delta moves the view later.
    EXPECT_DOUBLE_EQ(scene.canvas.origin(), 50 + 24.0 / 10);
    EXPECT_TRUE(scene.canvas.userHasNavigated);
}

TEST(Navigation, QtWheelAndPinchEventsReachTheCanvas) {
    NavigationScene scene;
    scene.place(0, 10);
    // The pixel delta is empty and the angle delta is 120, as from a plain mouse wheel. With
    // Control, one notch scales by e to the power 0.1, and the time under the pointer, 200 / 10 =
    // 20 s, stays there.
    QWheelEvent wheel(QPointF(200, 100), QPointF(200, 100), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&scene.canvas, &wheel);
    EXPECT_NEAR(scene.canvas.pointsPerSecond(), 10 * std::exp(0.1), 1e-9);
    EXPECT_NEAR(scene.canvas.time(200), 20, 1e-9);

    scene.place(0, 10);
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(300, 100),
                              QPointF(300, 100), QPointF(300, 100), 0.5, QPointF(), 0);
    QCoreApplication::sendEvent(&scene.canvas, &pinch);
    // The gesture's value is added to 1, so 0.5 gives a factor of 1.5, around the 30 s under x
    // 300.
    EXPECT_DOUBLE_EQ(scene.canvas.pointsPerSecond(), 15);
    EXPECT_NEAR(scene.canvas.time(300), 30, 1e-9);
}

TEST(Navigation, AVerticalSwipeOverATransitionStepsItsFadeAsOneUndoStep) {
    NavigationScene scene;
    scene.place(0, 5);  // 10 points per bar: the 8-bar transition into clip 1 is 80 points wide
    const QPointF overFadeIn(280, 160);  // clip 1's body, x 240 to 320 is its fade-in
    const Uuid second = scene.host.id(1);
    std::vector<std::int64_t> lengths;
    const auto swipe = [&](double dy, WheelPhase phase) {
        scene.canvas.scrollWheel(trackpad({0, dy}, phase), Qt::NoModifier, overFadeIn);
        lengths.push_back(scene.host.placed(1).fadeInBars);
    };
    swipe(14, WheelPhase::began);
    for (int i = 0; i < 5; ++i) swipe(14, WheelPhase::changed);
    swipe(-28, WheelPhase::changed);
    for (int i = 0; i < 5; ++i) swipe(-14, WheelPhase::changed);
    // A delta of 14 points steps the fade by 2 bars, up to the 8 of the transition and down to 0.
    // Movement past a limit is not saved up: the swipe of -28 goes straight from 8 to 4.
    EXPECT_EQ(lengths, (std::vector<std::int64_t>{2, 4, 6, 8, 8, 8, 4, 2, 0, 0, 0, 0}));
    // Twelve events make seven edits, because those that leave the length at 8 or 0 send none.
    ASSERT_EQ(scene.host.liveEdits.size(), 7u);
    for (std::size_t i = 0; i < scene.host.liveEdits.size(); ++i) {
        // The flag marks an edit as continuing the one before. It is false just for the first,
        // which is what joins the whole swipe into one undo step.
        EXPECT_EQ(scene.host.liveEdits[i].second, i > 0) << "edit " << i;
        EXPECT_EQ(scene.host.liveEdits[i].first.name, "Change Fade In");
    }
    EXPECT_EQ(scene.canvas.origin(), 0) << "a fade gesture does not pan";
    EXPECT_EQ(scene.canvas.scrollGesture, (TimelineCanvas::ScrollGesture{TimelineCanvas::Fade{second, true}}));

    // The outgoing side of the same transition, in clip 0's body, is the fade-out.
    EXPECT_EQ(scene.canvas.fade({280, 80}), (TimelineCanvas::Fade{second, false}));
    // Narrower than 40 points on screen: no fade, so a swipe pans.
    scene.place(0, 2);
    // At 4 points per bar the 8 bars take 32 points, and x 100 lies inside them (96 to 128).
    EXPECT_EQ(scene.canvas.fade({100, 160}), std::nullopt);
}

TEST(Navigation, ASwipeStartingHorizontallyPansThroughout) {
    NavigationScene scene;
    scene.place(20, 5);
    scene.canvas.scrollWheel(trackpad({-20, 0}, WheelPhase::began), Qt::NoModifier, QPointF(280, 160));
    scene.canvas.scrollWheel(trackpad({0, -30}, WheelPhase::changed), Qt::NoModifier, QPointF(280, 160));
    scene.canvas.scrollWheel(trackpad({0, 0}, WheelPhase::momentum), Qt::NoModifier, QPointF(280, 160));
    EXPECT_TRUE(scene.host.liveEdits.empty());
    // The sideways 20 points move the origin by 4 s and the vertical 30 by another 6 s, from 20 to
    // 30. The direction chosen at the start holds, so the later vertical delta counts as panning
    // too.
    EXPECT_DOUBLE_EQ(scene.canvas.origin(), 20 + 20.0 / 5 + 30.0 / 5);
}

TEST(Navigation, WheelNotchesCloseTogetherAreOneGesture) {
    NavigationScene scene;
    scene.place(0, 5);
    const QPointF overFadeIn(280, 160);
    for (double at : {10.0, 10.3, 10.8, 11.1}) scene.canvas.scrollWheel(notch(at), Qt::NoModifier, overFadeIn);
    ASSERT_EQ(scene.host.liveEdits.size(), 4u);
    const std::vector<bool> continuing = {scene.host.liveEdits[0].second, scene.host.liveEdits[1].second,
                                          scene.host.liveEdits[2].second, scene.host.liveEdits[3].second};
    // Gaps of 0.3 s continue a gesture and the gap of 0.5 s starts a new one, hence two undo
    // steps.
    EXPECT_EQ(continuing, (std::vector<bool>{false, true, false, true}));
    // The new gesture carries on from the length already reached, so the four notches add up to 8
    // bars.
    EXPECT_EQ(scene.host.placed(1).fadeInBars, 8);
}

TEST(Navigation, ZoomToATransitionShowsAPhraseOnEachSide) {
    NavigationScene scene;
    scene.place(0, 10);
    const TimelineClip second = scene.canvas.clips()[1];
    scene.canvas.zoomToTransition(second);
    // 8 + 8 + 8 bars of 2 s across 800 points.
    EXPECT_DOUBLE_EQ(scene.canvas.pointsPerSecond(), 800.0 / 48);
    // The transition begins at bar 24, or 48 s, and the view 8 bars earlier, at 32 s.
    EXPECT_DOUBLE_EQ(scene.canvas.origin(), 2.0 * 24 - 2.0 * 8);
}

TEST(Navigation, TheTransitionInTheMiddleIsSelectedAndTouched) {
    NavigationScene scene;
    // The third clip's transition wins because its middle is 4 s away, against 44 s for the other.
    scene.place(60, 10);  // the middle at 100 s: transition middles at 56 s and 104 s
    scene.canvas.selectTransitionInMiddle();
    const Uuid third = scene.host.id(2);
    EXPECT_EQ(scene.host.selections, (std::vector<TimelineCanvas::IDs>{{third}}));
    EXPECT_EQ(scene.host.touched.back(), (std::pair<Uuid, std::optional<Uuid>>{third, third}));
    scene.canvas.selectTransitionInMiddle();
    EXPECT_EQ(scene.host.selections.size(), 1u) << "already selected alone";
    // The repeated call reports no new selection but still touches the transition again.
    EXPECT_EQ(scene.host.touched.size(), 2u);
}

TEST(Navigation, AHeldTransitionStaysOnScreenUntilTheUserNavigates) {
    NavigationScene scene;
    scene.place(0, 10);
    const Uuid third = scene.host.id(2);
    scene.canvas.userHasNavigated = true;  // no refit when the set grows
    scene.canvas.holdInPlace(third);
    const qreal before = scene.canvas.x(scene.canvas.transitionMiddle(scene.canvas.clips()[2]));
    scene.host.entries[1].cueOutBar = 36;  // the third track now starts 4 bars later
    scene.host.apply(ArrangementEdit{});
    // The transition's middle moves from 104 s to 112 s, so the origin has to follow by 8 s for x
    // to stay the same.
    EXPECT_NEAR(scene.canvas.x(scene.canvas.transitionMiddle(scene.canvas.clips()[2])), before, 1e-9);
    // Navigating releases the hold, so that later edits no longer move the view on its account.
    scene.canvas.didNavigate();
    EXPECT_FALSE(scene.canvas.heldTransition.has_value());
}
