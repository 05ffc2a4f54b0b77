/*
 * Checks what the timeline canvas works out for drawing, and the pixels it then paints. The ruler
 * and placeholder tests ask the canvas directly for ticks and rectangles in a given strip; the
 * others render into an image and compare single pixels or a whole reference picture. Positions
 * follow x = (seconds − origin) × points per second. Where a test needs a fixed view it sets
 * userHasNavigated before setClips(), because the canvas otherwise fits the set to its width and
 * moves the origin.
 */
#include "CanvasFixture.h"

#include "app/support/Screenshot.h"
#include "app/widgets/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace CanvasFixture;

namespace {

// Stops at the shorter of the two lengths, so too few ticks make the comparison fail instead of
// reading past the end.
std::vector<QString> labels(const std::vector<TimelineCanvas::Tick>& ticks, std::size_t count) {
    std::vector<QString> result;
    for (std::size_t i = 0; i < ticks.size() && i < count; ++i) result.push_back(ticks[i].label);
    return result;
}

}  // namespace

// The step starts at 8 bars of 2 s each. At 5 points per second 8 bars take 80 points, too few, so
// it doubles to 16 bars and 160 points; at 1 point per second it has to go on to 64 bars, 128
// points.
TEST(CanvasDrawing, BarRulerDoublesThePhraseUntilTicksAre110PointsApart) {
    const struct {
        double pointsPerSecond;
        std::int64_t step;
        std::vector<QString> labels;
    } cases[] = {
        {10, 8, {"1", "9", "17"}},
        {5, 16, {"1", "17", "33"}},
        {1, 64, {"1", "65", "129"}},
    };
    for (const auto& c : cases) {
        TestCanvas canvas;
        canvas.resize(2000, 200);
        canvas.userHasNavigated = true;
        canvas.setClips(clips({{512, 0}}, 2));
        canvas.setPointsPerSecond(c.pointsPerSecond);
        EXPECT_EQ(canvas.barStep(), c.step) << c.pointsPerSecond;
        const auto ticks = canvas.barTicks(QRectF(0, 0, 2000, 200));
        EXPECT_EQ(labels(ticks, 3), c.labels) << c.pointsPerSecond;
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_DOUBLE_EQ(ticks[1].x - ticks[0].x, 2 * c.step * c.pointsPerSecond);
    }
}

TEST(CanvasDrawing, BarRulerStartsAtBarZeroAndReachesBackForLabels) {
    TestCanvas canvas;
    canvas.resize(800, 200);
    canvas.userHasNavigated = true;
    canvas.setClips(clips({{512, 0}}, 2));
    canvas.setPointsPerSecond(10);
    canvas.setOrigin(-30);  // the set starts 300 points into the view
    auto ticks = canvas.barTicks(QRectF(0, 0, 800, 200));
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].label, "1");
    EXPECT_EQ(ticks[0].timeLabel, "0:00");
    EXPECT_DOUBLE_EQ(ticks[0].x, 300);
    // Bar 9 starts after 8 bars of 2 s, hence 0:16.
    EXPECT_EQ(ticks[1].timeLabel, "0:16");

    // A strip starting less than 110 points after a tick still gets that tick, for its
    // label's visible part; the ticks stop at the strip's right edge.
    canvas.setOrigin(0);
    ticks = canvas.barTicks(QRectF(275, 0, 25, 200));
    // Ticks lie at 0, 160 and 320 here. 320 is past the strip's right edge at 300 and 0 is too far
    // to the left, which leaves bar 9 at 16 s × 10.
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].label, "9");
    EXPECT_DOUBLE_EQ(ticks[0].x, 160);
}

TEST(CanvasDrawing, TimeRulerStepFollowsTheZoom) {
    const struct {
        double pointsPerSecond;
        double step;
    } cases[] = {{1, 120}, {100, 1}, {0.02, 3600}, {8, 10}, {0.0267, 3600}, {0.5, 300}};
    // The steps are round times and not doublings, so the spacing varies: 120 s at 1 point per
    // second is 120 points, 10 s at 8 is 80, and 300 s at 0.5 is 150.
    for (const auto& c : cases) {
        TestCanvas canvas;
        canvas.resize(800, 200);
        canvas.setPointsPerSecond(c.pointsPerSecond);
        EXPECT_DOUBLE_EQ(canvas.timeStep(), c.step) << c.pointsPerSecond;
    }
    TestCanvas canvas;
    canvas.resize(800, 200);
    canvas.setOrigin(-100);
    const auto ticks = canvas.timeTicks(QRectF(0, 0, 800, 200));
    ASSERT_EQ(labels(ticks, 3), (std::vector<QString>{"0:00", "2:00", "4:00"}));
    // The view begins 100 s before the set, yet the first tick is 0:00 at (0 + 100) × 1; no tick
    // is made for negative time.
    EXPECT_DOUBLE_EQ(ticks[0].x, 100);
}

TEST(CanvasDrawing, EmptySetShowsAlternatingPlaceholders) {
    TestCanvas canvas;
    canvas.resize(1000, 200);
    const auto placeholders = canvas.placeholderClips(QRectF(0, 0, 1000, 200));
    // Placeholders start every 270 points and are 330 wide, so neighbours overlap by 60. Number 3
    // starts at 810 and number 4 would start at 1080, outside the 1000 points.
    ASSERT_EQ(placeholders.size(), 4u);
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
        EXPECT_EQ(placeholders[i].index, static_cast<std::int64_t>(i));
        const QRectF lane = canvas.laneRect(static_cast<int>(i % 2));
        EXPECT_EQ(placeholders[i].rect, QRectF(270.0 * i, lane.y(), 330, lane.height()));
    }
    // A strip far right starts one placeholder before the one it is in.
    canvas.setOrigin(2000);
    // Number 8 (2160 … 2490 s) is tried but misses the strip; number 9 (2430 … 2760 s) meets it.
    const auto later = canvas.placeholderClips(QRectF(500, 0, 10, 200));
    // The strip covers 2500 … 2510 s at the initial 1 point per second. Number 10 starts only at
    // 2700 s, so number 9 is alone, and being odd it lies in lane 1.
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].index, 9);
    EXPECT_EQ(later[0].rect.y(), canvas.laneRect(1).y());
}

TEST(CanvasDrawing, ReorderWithoutTargetDrawsTheLineAtTheSetEndUnderTheLiftedClips) {
    TestCanvas canvas;
    canvas.resize(600, 200);
    const std::vector<TimelineClip> set = clips({{32, 0}, {40, 8}});
    canvas.setClips(set);
    canvas.userHasNavigated = true;
    canvas.setPointsPerSecond(4);
    canvas.setOrigin(0);
    const Uuid lifted = set[1].id();
    // The 100 is the drag distance in points. The second clip starts at bar 24, 48 s or 192
    // points, so it is drawn from 292 to 612 and covers the line at 512.
    canvas.gesture = TimelineCanvas::Gesture{TimelineCanvas::Gesture::Reorder{lifted, {lifted}, 0, 100, false}};
    canvas.invalidate();
    const QImage image = render(canvas);
    const int line = static_cast<int>(canvas.x(canvas.setDuration()));  // 128 s at 4 pt/s = 512
    const QRectF liftedRect = canvas.rect(set[1]);
    ASSERT_LT(liftedRect.left(), line);
    ASSERT_GT(liftedRect.right(), line);
    // Under the lifted clip (lane 1) the line shows through 10 % of it.
    const int inLifted = static_cast<int>(liftedRect.center().y());
    EXPECT_TRUE(near(image.pixel(line, inLifted), over(Theme::clip, 0.9, Theme::selection)));
    // Beside the lifted clip, on lane 0's row, the line itself.
    EXPECT_TRUE(near(image.pixel(line, static_cast<int>(canvas.laneRect(0).center().y())), Theme::selection));
    // The line starts below the ruler.
    EXPECT_FALSE(near(image.pixel(line, 12), Theme::selection));
    // A lifted clip is left out of its place.
    EXPECT_TRUE(near(image.pixel(static_cast<int>(canvas.x(50)), inLifted), Theme::lane));
}

TEST(CanvasDrawing, ScreenshotEmptyCanvas) {
    TestCanvas canvas;
    canvas.resize(720, 200);
    EXPECT_TRUE(AppTest::matchesReference(render(canvas), QStringLiteral("timeline-canvas-empty")));
}

TEST(CanvasDrawing, ScreenshotCanvasWithTwoClips) {
    TestCanvas canvas;
    canvas.resize(720, 200);
    canvas.setClips(clips({{32, 0}, {40, 8}}, 240.0 / 124));
    // Clip ids are random on each run, so the selection takes its id from the canvas.
    canvas.setSelectedIDs({canvas.clips()[1].id()});
    EXPECT_TRUE(AppTest::matchesReference(render(canvas), QStringLiteral("timeline-canvas-two-clips")));
}

// Uses TimelineCanvas itself, because TestCanvas overrides the very backingScale() that is checked
// here.
TEST(CanvasDrawing, CanvasPaintsThroughItsBackingStoreAtItsWindowsScale) {
    // Without a window the backing store is made at scale 2.
    TimelineCanvas hidden;
    hidden.resize(300, 150);
    QImage image(600, 300, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        hidden.paint(painter, QRectF(0, 0, 300, 150));
    }
    EXPECT_EQ(hidden.content.scale, 2);
    EXPECT_EQ(hidden.content.bitmap->width, 600);
    // pixel() counts device pixels, so (400, 240) is the point (200, 120) at scale 2. Lane 1's
    // first placeholder starts at 270.
    EXPECT_TRUE(near(image.pixel(400, 2 * 120), Theme::lane));  // lane 1, left of its first placeholder

    // Shown, it paints at its window's ratio (1 on the offscreen platform).
    TimelineCanvas shown;
    shown.resize(300, 150);
    shown.show();
    const QImage grabbed = shown.grab().toImage();
    EXPECT_EQ(shown.content.scale, shown.devicePixelRatioF());
    EXPECT_TRUE(near(grabbed.pixel(200, 120), Theme::lane));
    EXPECT_TRUE(near(grabbed.pixel(200, 28), Theme::background));
    EXPECT_TRUE(near(grabbed.pixel(200, 2), Theme::ruler));
}

namespace {

// Two analysed 32-bar tracks at 124 BPM with sections, kicks, a shaped waveform and an 8-bar
// transition that swaps the lows at its fourth bar.
std::vector<TimelineClip> twoAnalysedTracks() {
    const double bar = 240.0 / 124;
    std::vector<TimelineClip> set = clips({{32, 0}, {32, 8}}, bar);
    const QString titles[] = {QStringLiteral("Night Drive"), QStringLiteral("Afterglow")};
    for (std::size_t i = 0; i < set.size(); ++i) {
        auto analysed = analysis(32, bar);
        analysed->sections = {Section{Phase::intro, 0, 8}, Section{Phase::groove, 8, 16}, Section{Phase::drop, 16, 24},
                              Section{Phase::outro, 24, 32}};
        analysed->kickPresence.assign(32, 1);
        for (std::size_t b = 0; b < 4; ++b) analysed->kickPresence[b] = 0;
        for (std::size_t p = 0; p < analysed->waveform.low.size(); ++p) {
            const double t = static_cast<double>(p);
            // Each wave stays within a byte, so the casts lose only fractions: lows 20 … 220, mids
            // 20 … 140, highs 10 … 70. Adding i shifts the phase, so the two tracks have different
            // lows.
            analysed->waveform.low[p] = static_cast<std::uint8_t>(120 + 100 * std::sin(t * 0.05 + static_cast<double>(i)));
            analysed->waveform.mid[p] = static_cast<std::uint8_t>(80 + 60 * std::sin(t * 0.13));
            analysed->waveform.high[p] = static_cast<std::uint8_t>(40 + 30 * std::sin(t * 0.31));
        }
        set[i].analysis = analysed;
        set[i].title = titles[i];
        set[i].bpm = 124;
        set[i].setBPM = 124;
    }
    set[1].placed.bassSwapBar = 4;
    // next holds its own copy of the following entry, which clips() made before the swap bar was
    // set. It must be copied again after that change, or the first clip would not know of the
    // swap.
    set[0].next = set[1].placed;
    return set;
}

}  // namespace

TEST(CanvasDrawing, ScreenshotTwoTracksWithALowSwap) {
    for (const int scale : {1, 2}) {
        TestCanvas canvas;
        // The size in points stays 720 × 200; only the rendered image grows, to 1440 × 400 pixels
        // at scale 2, so each scale has its own reference.
        canvas.scale = scale;
        canvas.resize(720, 200);
        canvas.setClips(twoAnalysedTracks());
        canvas.setSelectedIDs({canvas.clips()[1].id()});
        const QString name = scale == 1 ? QStringLiteral("timeline-canvas-low-swap") : QStringLiteral("timeline-canvas-low-swap@2x");
        EXPECT_TRUE(AppTest::matchesReference(render(canvas), name)) << scale;
    }
}
