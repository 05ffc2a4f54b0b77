/*
 * Tests how the canvas draws its playheads frame by frame and scrolls to keep a playing head at a
 * sixth of its width. The fixture supplies the heads through callbacks and steps a manual clock,
 * so a test changes a head, calls for a frame and reads the origin, the drawn heads and the follow
 * time. Heads are reported in bars and drawn in seconds, at 2 seconds a bar. The last test instead
 * shows the canvas and lets its own display timing run.
 */
#include "CanvasFixture.h"

#include "app/support/AppTestSupport.h"
#include "app/widgets/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace CanvasFixture;

namespace {

constexpr double frameInterval = 1.0 / 60;

// A canvas over a long set (2-s bars) whose main player the test moves, stepped frame by
// frame with a hand-held clock.
struct Following {
    TestCanvas canvas;
    ManualFrameClock clock;
    // Bar and playing state: advancing the bar by frameInterval / 2 is one frame of real time, as
    // a bar lasts 2 s.
    TimelineCanvas::Head main{0, false};
    std::optional<TimelineCanvas::Head> monitor;
    TimelineCanvas::PendingHeads pending;
    std::vector<bool> followReports;

    explicit Following(qreal scale = 1, int width = 900) {
        canvas.scale = scale;
        canvas.resize(width, 200);
        // The set covers 400 + 400 - 16 = 784 bars, 1568 s, against 22.5 s in a 900-point view, so
        // the scrolls here stay far from its end.
        canvas.setClips(clips({{400, 0}, {400, 16}}, 2));
        // Marks the view as the user's own, so that the canvas keeps the scale and origin set
        // below instead of fitting the set.
        canvas.userHasNavigated = true;
        canvas.setPointsPerSecond(40);
        canvas.setOrigin(0);
        // The callbacks read the fixture's fields when they are called, so a test can change a
        // head between frames. They hold its address, so the fixture must not be copied or moved.
        canvas.playhead = [this] { return main; };
        canvas.monitorHead = [this] { return monitor; };
        canvas.pendingHeads = [this] { return pending; };
        canvas.onFollowsPlayheadChange = [this](bool follows) { followReports.push_back(follows); };
    }

    // One display frame shown `ahead` seconds after it is prepared.
    void frame(double ahead = 0) {
        clock.target += frameInterval;
        // The target is the time the frame is shown and the media time the moment it is prepared;
        // the difference is how far a playing head has to be predicted.
        clock.media = clock.target - ahead;
        canvas.advancePlayhead(clock);
    }

    double followPoint() const { return canvas.width() / 6.0; }
    double headX() const { return canvas.x(canvas.drawnPlayhead); }
};

}  // namespace

TEST(PlayheadFollowing, PlayingHeadStaysAtTheFollowPointScrollingWholeDevicePixels) {
    for (const qreal scale : {1.0, 1.5, 2.0}) {
        // A width of 913 puts the follow point at 152.17, off the pixel grid, so the head can only
        // come near it.
        Following f(scale, 913);
        f.main = {10, true};
        // The first frame jumps to the head. It runs before the loop so that this large scroll is
        // not measured as a step.
        f.frame();
        for (int i = 0; i < 240; ++i) {
            const double before = f.canvas.origin();
            f.main.bar += frameInterval * 1.37 / 2;  // a little faster than real time
            f.frame();
            EXPECT_NEAR(f.headX(), f.followPoint(), 2) << "scale " << scale << " frame " << i;
            // Seconds times points per second times scale gives device pixels. They must come out
            // whole, or the content already drawn could not be moved without resampling.
            const double pixels = (f.canvas.origin() - before) * f.canvas.pointsPerSecond() * scale;
            EXPECT_NEAR(pixels, std::round(pixels), 1e-6) << "scale " << scale << " frame " << i;
            EXPECT_GE(pixels, 0);
        }
        // The head view is centred on the head.
        EXPECT_NEAR(f.canvas.playheadView->frame().center().x(), f.headX(), 1e-9);
        // The canvas is not shown in this test, so isVisible would be false; isVisibleTo tells
        // whether the view would appear along with the canvas.
        EXPECT_TRUE(f.canvas.playheadView->isVisibleTo(&f.canvas));
        EXPECT_TRUE(f.followReports.empty());
    }
}

TEST(PlayheadFollowing, FollowScrollsRedrawOnlyTheExposedStrip) {
    Following f(2);
    f.main = {10, true};
    f.frame();
    // Painting brings the content up to date, so that what is stale afterwards comes from the next
    // scroll.
    render(f.canvas);
    f.main.bar += frameInterval / 2;
    f.frame();
    EXPECT_TRUE(f.canvas.content.stale.isNull());  // marked for display only around the content
    EXPECT_NE(f.canvas.content.shift, 0);
    const double shift = f.canvas.content.shift;
    f.canvas.content.applyShift(f.canvas.content.bitmap->width);
    // Scrolling forward makes the shift negative and uncovers the right edge: a shift of -0.5
    // points, one device pixel at scale 2, leaves the strip from 899.5 to 900.
    EXPECT_EQ(f.canvas.content.stale, QRectF(900 + shift, 0, -shift, 200));
}

TEST(PlayheadFollowing, UserScrollAwayStopsFollowingOnce) {
    Following f;
    f.main = {10, true};
    f.frame();
    f.frame();
    // A scroll of 1 point keeps following.
    f.canvas.setOrigin(f.canvas.origin() + 1 / f.canvas.pointsPerSecond());
    f.canvas.stopFollowingIfPlayheadLeft();
    EXPECT_TRUE(f.canvas.followsPlayhead());
    // Still following, this frame aligns the view with the head again, so the 1 point does not add
    // to the 3 points of the next scroll.
    f.frame();
    f.canvas.setOrigin(f.canvas.origin() + 3 / f.canvas.pointsPerSecond());
    f.canvas.stopFollowingIfPlayheadLeft();
    // The second call finds following already off and must not report it again.
    f.canvas.stopFollowingIfPlayheadLeft();
    EXPECT_FALSE(f.canvas.followsPlayhead());
    EXPECT_EQ(f.followReports, std::vector<bool>{false});
    // No longer followed: the view stays while the head moves on.
    const double origin = f.canvas.origin();
    // One bar is 2 s, or 80 points, far more than following would leave uncorrected.
    f.main.bar += 1;
    f.frame();
    EXPECT_EQ(f.canvas.origin(), origin);
    EXPECT_FALSE(f.canvas.followTime.has_value());
}

TEST(PlayheadFollowing, SeeksShowAtOnceJitterIsAbsorbedGently) {
    Following f;
    f.main = {10, true};
    f.frame();
    f.main.bar += frameInterval / 2;
    f.frame();
    ASSERT_TRUE(f.canvas.followTime.has_value());
    EXPECT_DOUBLE_EQ(*f.canvas.followTime, 20 + frameInterval);

    const struct {
        double jump;        // seconds beyond the expected advance
        double corrected;   // how much of it this frame shows
    } cases[] = {
        {1.0, 1.0},                        // a seek
        {-0.3, -0.3},                      // back beyond 0.25 s: a jump too
        {0.01, 0.001},                     // 10 %
        {0.1, 0.5 * frameInterval},        // 10 % would be more than half a frame
        {-0.2, -0.5 * frameInterval},
    };
    for (const auto& c : cases) {
        const double previous = *f.canvas.followTime;
        // Puts the player at the time expected for this frame plus the jump, halved to turn
        // seconds into bars.
        f.main.bar = (previous + frameInterval + c.jump) / 2;
        f.frame();
        // What remains beyond one frame's advance is the correction. For -0.2 s, 10 % would be
        // -0.02 s, which is held to half a frame, about -0.0083 s.
        EXPECT_NEAR(*f.canvas.followTime - previous - frameInterval, c.corrected, 1e-9) << c.jump;
        // Settle back on the player's time.
        f.canvas.followTime.reset();
        f.frame();
    }

    // The frame is predicted for its display time.
    f.main.bar = 100;
    f.canvas.followTime.reset();
    f.frame(0.02);
    // Bar 100 is 200 s, and the frame appears 0.02 s after it is prepared. With the follow time
    // reset, no frame interval is added.
    EXPECT_NEAR(*f.canvas.followTime, 200.02, 1e-9);
}

TEST(PlayheadFollowing, PausedHeadsDoNotScrollTurningFollowingOnJumpsOnce) {
    Following f;
    f.main = {100, false};
    f.frame();
    // The head at 200 s is far outside the view, yet a paused head does not pull the view along
    // even though following is on.
    EXPECT_EQ(f.canvas.origin(), 0);
    EXPECT_FALSE(f.canvas.followTime.has_value());
    EXPECT_DOUBLE_EQ(f.canvas.drawnPlayhead, 200);

    f.canvas.setFollowsPlayhead(false);
    // Turning following on scrolls at once, without waiting for a frame, to an origin near 200 -
    // 150 / 40 = 196.25 s.
    f.canvas.setFollowsPlayhead(true);
    EXPECT_NEAR(f.headX(), f.followPoint(), 1);
    const double origin = f.canvas.origin();
    f.frame();
    f.frame();
    EXPECT_EQ(f.canvas.origin(), origin);
    EXPECT_TRUE(f.followReports.empty());  // the host toggled it; nothing to report
}

TEST(PlayheadFollowing, MonitorHeadIsFollowedAndTranslucentWhilePaused) {
    Following f;
    f.main = {10, true};
    // With both heads playing, the monitor head at 100 s takes the follow point from the main head
    // at 20 s.
    f.monitor = TimelineCanvas::Head{50, true};
    f.frame();
    f.monitor->bar += frameInterval / 2;
    f.main.bar += 0.3;
    f.frame();
    ASSERT_TRUE(f.canvas.drawnMonitorHead.has_value());
    EXPECT_NEAR(f.canvas.x(f.canvas.drawnMonitorHead->time), f.followPoint(), 2);
    // Smoothing belongs to the followed head, so the main head's jump of 0.3 bars shows in full:
    // 10.3 bars are 20.6 s.
    EXPECT_DOUBLE_EQ(f.canvas.drawnPlayhead, 20.6);  // unsmoothed, at its reported bar
    EXPECT_TRUE(f.canvas.monitorHeadView->isVisibleTo(&f.canvas));
    EXPECT_FLOAT_EQ(f.canvas.monitorHeadView->color().alphaF(), 1);

    f.monitor->isPlaying = false;
    f.frame();
    EXPECT_NEAR(f.canvas.monitorHeadView->color().alphaF(), 0.55, 1e-3);
    // QColor::rgb leaves out the transparency, so this checks that pausing changes the alpha and
    // not the colour itself.
    EXPECT_EQ(f.canvas.monitorHeadView->color().rgb(), Theme::monitor.rgb());

    f.monitor.reset();
    f.frame();
    EXPECT_FALSE(f.canvas.drawnMonitorHead.has_value());
    EXPECT_FALSE(f.canvas.monitorHeadView->isVisibleTo(&f.canvas));
    // The alpha is restored even though the view is hidden, so the paused look does not linger.
    EXPECT_FLOAT_EQ(f.canvas.monitorHeadView->color().alphaF(), 1);
}

TEST(PlayheadFollowing, PendingHeadsShowQueuedJumps) {
    Following f;
    f.pending.playhead = 16;
    f.frame();
    EXPECT_TRUE(f.canvas.pendingPlayheadView->isVisibleTo(&f.canvas));
    EXPECT_FALSE(f.canvas.pendingMonitorHeadView->isVisibleTo(&f.canvas));
    EXPECT_DOUBLE_EQ(f.canvas.pendingPlayheadView->frame().center().x(), f.canvas.x(32));
    // The first value is the main head's and the second the monitor's; a frame hides the view
    // whose value is gone.
    f.pending = {std::nullopt, 8.0};
    f.frame();
    EXPECT_FALSE(f.canvas.pendingPlayheadView->isVisibleTo(&f.canvas));
    EXPECT_TRUE(f.canvas.pendingMonitorHeadView->isVisibleTo(&f.canvas));
    EXPECT_DOUBLE_EQ(f.canvas.pendingMonitorHeadView->frame().center().x(), f.canvas.x(16));
}

TEST(PlayheadFollowing, CueHeadDragShowsTheDragAndDoesNotScroll) {
    Following f;
    f.main = {10, true};
    f.frame();
    // The gesture is set directly, without mouse events. Its 70 is already in seconds, unlike the
    // bars that the heads report.
    f.canvas.gesture = TimelineCanvas::Gesture{TimelineCanvas::Gesture::CueHead{70}};
    const double origin = f.canvas.origin();
    f.main.bar += 1;
    f.frame();
    EXPECT_EQ(f.canvas.origin(), origin);
    // The dragged time replaces the player's, which has reached 22 s by now.
    EXPECT_DOUBLE_EQ(f.canvas.drawnPlayhead, 70);
}

TEST(PlayheadFollowing, WithoutClipsEveryHeadIsAtZero) {
    TestCanvas canvas;
    canvas.resize(600, 200);
    ManualFrameClock clock;
    canvas.playhead = [] { return TimelineCanvas::Head{12, false}; };
    canvas.monitorHead = [] { return std::optional<TimelineCanvas::Head>(TimelineCanvas::Head{7, false}); };
    canvas.pendingHeads = [] { return TimelineCanvas::PendingHeads{3.0, 4.0}; };
    canvas.advancePlayhead(clock);
    // With no clips there are no bars to turn into times, so the reported bars 12, 7, 3 and 4
    // become 0, while the heads still count as present.
    EXPECT_EQ(canvas.drawnPlayhead, 0);
    EXPECT_EQ(canvas.drawnMonitorHead, (TimelineCanvas::DrawnHead{0, false}));
    EXPECT_EQ(canvas.drawnPendingHeads, (TimelineCanvas::PendingHeads{0.0, 0.0}));
}

TEST(PlayheadFollowing, DisplayLinkRunsWhileTheCanvasIsShown) {
    TestCanvas canvas;
    canvas.resize(400, 200);
    int frames = 0;
    // The canvas asks for the head as it advances a frame, so counting the calls shows whether
    // frames are running.
    canvas.playhead = [&] {
        ++frames;
        return TimelineCanvas::Head{};
    };
    EXPECT_FALSE(canvas.displayInterval().has_value());
    canvas.show();
    ASSERT_TRUE(canvas.displayInterval().has_value());
    EXPECT_GT(*canvas.displayInterval(), 0);
    EXPECT_TRUE(AppTest::processUntil([&] { return frames >= 3; }));
    canvas.hide();
    EXPECT_FALSE(canvas.displayInterval().has_value());
    // The count is taken after hiding, and the 0.1 s that follow would hold about six frames at 60
    // Hz if the timing went on.
    const int stopped = frames;
    AppTest::processFor(0.1);
    EXPECT_EQ(frames, stopped);
}
