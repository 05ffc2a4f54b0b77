#include "CanvasFixture.h"

#include "app/widgets/Theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace CanvasFixture;

namespace {

// Two 32-bar clips with an 8-bar transition, without analyses, at `pointsPerBar` and scale 2.
// The incoming clip's body spans y 136 to 192 on lane 1, the outgoing clip's y 52 to 108.
struct TransitionScene {
    TestCanvas canvas;
    std::vector<TimelineClip> set = clips({{32, 0}, {32, 8}});

    TransitionScene(Swaps swaps, SwapBands unswapped = {}, double pointsPerBar = 20) {
        set[1].placed.bassSwapBar = swaps.bass;
        set[1].placed.midSwapBar = swaps.mid;
        set[1].placed.highSwapBar = swaps.high;
        set[1].placed.unswappedBands = std::move(unswapped);
        set[0].next = set[1].placed;
        canvas.scale = 2;
        canvas.resize(800, 200);
        canvas.setClips(set);
        canvas.userHasNavigated = true;
        canvas.setPointsPerSecond(pointsPerBar / 2);
        canvas.setOrigin(0);
    }
    QImage image() { return render(canvas); }
};

// The colours along device row `y` from device x `from` to `to`, as runs of a letter (l, m, h
// for the band colours, w for the white volume curve, . for anything else) and a length.
std::vector<std::pair<char, int>> runs(const QImage& image, int y, int from, int to) {
    std::vector<std::pair<char, int>> result;
    for (int x = from; x < to; ++x) {
        const QRgb pixel = image.pixel(x, y);
        char letter = '.';
        if (near(pixel, Theme::swapLow)) letter = 'l';
        else if (near(pixel, Theme::swapMid)) letter = 'm';
        else if (near(pixel, Theme::swapHigh)) letter = 'h';
        if (!result.empty() && result.back().first == letter) ++result.back().second;
        else result.push_back({letter, 1});
    }
    // The first and last runs are cut by the scan.
    if (result.size() > 2) result = std::vector<std::pair<char, int>>(result.begin() + 1, result.end() - 1);
    return result;
}

}  // namespace

TEST(TransitionDrawing, LowsOnlyDrawOneDashedCurveInBothClipsAndTheTagInTheIncoming) {
    TransitionScene scene(Swaps{4, std::nullopt, std::nullopt});
    const QImage image = scene.image();
    // Incoming: the lows are 0 until the swap bar (x 480 … 560), 6 points above the body's
    // bottom (y 186, device rows 371 and 372): 4 points on, 4 off.
    const auto incoming = runs(image, 372, 2 * 484, 2 * 556);
    ASSERT_GE(incoming.size(), 8u);
    for (const auto& [letter, length] : incoming) {
        EXPECT_TRUE(letter == 'l' || letter == '.') << letter;
        EXPECT_NEAR(length, 8, 1) << letter;
    }
    // The volume stays 1 (no fade): a white line 12 points below the body's top.
    EXPECT_TRUE(near(image.pixel(2 * 500, 2 * 148), over(Qt::white, 0.85, over(Qt::white, 0.06, Theme::clip))) ||
                near(image.pixel(2 * 500 + 5, 2 * 148), over(Qt::white, 0.85, over(Qt::white, 0.06, Theme::clip))));
    // Outgoing: the lows drop to 0 after the swap, y 102.
    const auto outgoing = runs(image, 204, 2 * 572, 2 * 636);
    ASSERT_GE(outgoing.size(), 4u);
    for (const auto& [letter, length] : outgoing) {
        EXPECT_TRUE(letter == 'l' || letter == '.') << letter;
        EXPECT_NEAR(length, 8, 1) << letter;
    }

    // The low tag only in the incoming clip.
    const TimelineCanvas::SwapMarker marker{560, scene.set[1].id(), SwapBand::low, true};
    const QRectF incomingTag = scene.canvas.swapTag(marker, QRectF(480, 136, 640, 56)).rect;
    const QRectF outgoingTag = scene.canvas.swapTag(marker, QRectF(0, 52, 640, 56)).rect;
    const auto tagPixel = [&](const QRectF& tag) { return image.pixel(static_cast<int>(2 * (tag.left() + 2)), static_cast<int>(2 * tag.center().y())); };
    EXPECT_TRUE(near(tagPixel(incomingTag), Theme::swapLow));
    EXPECT_FALSE(near(tagPixel(outgoingTag), Theme::swapLow));
    // The marker line in both.
    EXPECT_TRUE(near(image.pixel(2 * 560, 2 * 140), Theme::swapLow));
    EXPECT_TRUE(near(image.pixel(2 * 560, 2 * 56), Theme::swapLow));
}

TEST(TransitionDrawing, ThreeBandCurvesAlternateTheirDashes) {
    TransitionScene scene(Swaps{4, 4, 4});
    const auto row = runs(scene.image(), 372, 2 * 484, 2 * 556);
    ASSERT_GE(row.size(), 6u);
    // 4 on, 8 off with phases 0, 4, 8: low, high, mid take turns, 4 points each.
    const std::string order = "lhm";
    const auto start = order.find(row[0].first);
    ASSERT_NE(start, std::string::npos);
    for (std::size_t i = 0; i < row.size(); ++i) {
        EXPECT_EQ(row[i].first, order[(start + i) % 3]) << i;
        EXPECT_NEAR(row[i].second, 8, 1) << i;
    }
}

TEST(TransitionDrawing, NarrowZonesAreShadedWithoutCurvesOrFrames) {
    // 39 points: 8 bars at 4.875 points per bar.
    TransitionScene scene(Swaps{4, std::nullopt, std::nullopt}, {}, 4.875);
    const QImage image = scene.image();
    const qreal left = 24 * 4.875;
    const QColor shade = over(Qt::white, 0.06, Theme::clip);
    for (const int y : {148, 160, 186}) EXPECT_TRUE(near(image.pixel(static_cast<int>(2 * (left + 20)), 2 * y), shade)) << y;
    EXPECT_TRUE(near(image.pixel(static_cast<int>(2 * (left + 20)), 2 * 21), Theme::ruler));  // no ruler mark
    EXPECT_TRUE(scene.canvas.fadeCurves.empty());
    // The bridge has its grip: bars 1 point wide at the middle − 3.5, − 0.5 and + 2.5.
    const QRectF bridge = *scene.canvas.bridgeRect(scene.set[1]);
    const int y = static_cast<int>(2 * (bridge.top() + 6));
    const int middle = static_cast<int>(2 * bridge.center().x());
    EXPECT_NE(image.pixel(middle - 6, y), image.pixel(middle - 3, y));
    EXPECT_EQ(image.pixel(middle - 6, y), image.pixel(middle, y));

    // From 40 points: the frame's ruler mark.
    TransitionScene wide(Swaps{4, std::nullopt, std::nullopt}, {}, 5);
    EXPECT_TRUE(near(wide.image().pixel(2 * (120 + 20), 2 * 21), over(Qt::white, 0.55, Theme::ruler)));
}

TEST(TransitionDrawing, OffMarkersAreFaintUntilHovered) {
    TransitionScene scene(Swaps{4, std::nullopt, std::nullopt}, {SwapBand::mid});
    const auto expected = [](qreal alpha) {
        return over(Theme::swapMid, alpha, over(Theme::swapOutline, 0.6 * alpha, Theme::clip));
    };
    // The off mid marker stands one bar past the transition: bar 9, x 660.
    EXPECT_TRUE(near(scene.image().pixel(2 * 660, 2 * 140), expected(0.35)));
    scene.canvas.setHoveredSwap(TimelineCanvas::HoveredSwap{scene.set[1].id(), SwapBand::mid});
    EXPECT_TRUE(near(scene.image().pixel(2 * 660, 2 * 140), expected(0.7)));
}

TEST(TransitionDrawing, HoveredOrDraggedBridgesAreHighlighted) {
    TransitionScene scene(Swaps{});
    const QRectF bridge = *scene.canvas.bridgeRect(scene.set[1]);
    const QPoint probe(static_cast<int>(2 * (bridge.left() + 4)), static_cast<int>(2 * bridge.center().y()));
    EXPECT_FALSE(near(scene.image().pixel(probe), Theme::text));
    scene.canvas.setHoveredTransition(scene.set[1].id());
    EXPECT_TRUE(near(scene.image().pixel(probe), Theme::text));
    // Dragged, it stays highlighted with the pointer elsewhere.
    scene.canvas.setHoveredTransition(std::nullopt);
    using Adjustment = TimelineCanvas::Adjustment;
    scene.canvas.gesture = TimelineCanvas::Gesture{
        TimelineCanvas::Gesture::Adjust{Adjustment{Adjustment::Transition{scene.set[1].placed, scene.set[0].placed}}, 0, std::nullopt}};
    scene.canvas.invalidate();
    EXPECT_TRUE(near(scene.image().pixel(probe), Theme::text));
}
