#include "CanvasFixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace CanvasFixture;
using Zone = TimelineCanvas::PressHit::Zone;

namespace {

// An 800 × 200 canvas at scale 1 showing the set from time 0 at 2-second bars: lane 0 spans
// y 32 to 108 (bodies from 52), lane 1 y 116 to 192 (bodies from 136).
struct PointerScene {
    TestCanvas canvas;
    std::vector<TimelineClip> set;
    std::vector<TimelineCanvas::IDs> selections;

    explicit PointerScene(std::vector<TimelineClip> clips, double pointsPerBar = 4) : set(std::move(clips)) {
        canvas.resize(800, 200);
        canvas.setClips(set);
        canvas.userHasNavigated = true;
        canvas.setPointsPerSecond(pointsPerBar / 2);
        canvas.setOrigin(0);
        canvas.onSelect = [this](const TimelineCanvas::IDs& ids) { selections.push_back(ids); };
    }
    TimelineCanvas::IDs ids(std::initializer_list<std::size_t> indices) const {
        TimelineCanvas::IDs result;
        for (std::size_t i : indices) result.insert(set[i].id());
        return result;
    }
    void click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mousePress(&canvas, Qt::LeftButton, modifiers, at);
        QTest::mouseRelease(&canvas, Qt::LeftButton, modifiers, at);
    }
};

// Two 32-bar clips with an 8-bar transition at 4 points per bar: clip 0 spans x 0 to 128 on
// lane 0, clip 1 x 96 to 224 on lane 1; the bridge is x 96, y 106, 32 × 12.
std::vector<TimelineClip> twoClips() {
    return clips({{32, 0}, {32, 8}});
}

// The incoming entry with swap bars and allowed bands, also as the outgoing clip's next.
void setSwaps(std::vector<TimelineClip>& set, std::size_t incoming, Swaps swaps, SwapBands unswapped = {}) {
    set[incoming].placed.bassSwapBar = swaps.bass;
    set[incoming].placed.midSwapBar = swaps.mid;
    set[incoming].placed.highSwapBar = swaps.high;
    set[incoming].placed.unswappedBands = std::move(unswapped);
    set[incoming - 1].next = set[incoming].placed;
}

}  // namespace

TEST(Pointer, PressesFindEdgesBeforeBodiesThenTransitions) {
    // A 2-bar clip (8 points) between two others: both of its handles hold x 132.
    PointerScene narrow(clips({{32, 0}, {2, 0}, {32, 0}}));
    EXPECT_EQ(narrow.canvas.pressHit({132, 160}), (TimelineCanvas::PressHit{Zone::leadingEdge, 1}));

    PointerScene scene(twoClips());
    const struct {
        QPointF point;
        std::optional<TimelineCanvas::PressHit> hit;
    } cases[] = {
        {{1, 40}, TimelineCanvas::PressHit{Zone::body, 0}},       // the header, however near the edge
        {{3, 60}, TimelineCanvas::PressHit{Zone::leadingEdge, 0}},
        {{125, 60}, TimelineCanvas::PressHit{Zone::trailingEdge, 0}},
        {{100, 140}, TimelineCanvas::PressHit{Zone::leadingEdge, 1}},
        {{60, 80}, TimelineCanvas::PressHit{Zone::body, 0}},
        {{110, 112}, TimelineCanvas::PressHit{Zone::body, 1}},     // the bridge: the incoming clip
        {{50, 112}, std::nullopt},                                  // the lane gap outside bridges
        {{300, 80}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(scene.canvas.pressHit(c.point), c.hit) << c.point.x() << ", " << c.point.y();

    // The transition lies under both bodies along the overlap and under its bridge.
    EXPECT_EQ(scene.canvas.transitionIndex({110, 80}), 1u);
    EXPECT_EQ(scene.canvas.transitionIndex({110, 160}), 1u);
    EXPECT_EQ(scene.canvas.transitionIndex({110, 112}), 1u);
    EXPECT_EQ(scene.canvas.transitionIndex({90, 80}), std::nullopt);
}

TEST(Pointer, BridgesAreAtLeast6PointsWide) {
    PointerScene scene(clips({{32, 0}, {32, 1}}), 0.1);  // a 1-bar transition of 0.1 points
    const std::optional<QRectF> bridge = scene.canvas.bridgeRect(scene.set[1]);
    ASSERT_TRUE(bridge);
    EXPECT_EQ(bridge->width(), 6);
    EXPECT_EQ(bridge->top(), 106);
    EXPECT_EQ(bridge->height(), 12);
    const QPointF inside(bridge->left() + 5, 112);
    scene.canvas.updateHover(inside);
    EXPECT_EQ(scene.canvas.hoveredTransition(), scene.set[1].id());
    EXPECT_EQ(scene.canvas.pressHit(inside), (TimelineCanvas::PressHit{Zone::body, 1}));
    EXPECT_EQ(scene.canvas.cursorShape(inside), Qt::OpenHandCursor);
    EXPECT_FALSE(scene.canvas.bridgeRect(scene.set[0]));
}

TEST(Pointer, MarkersNeedA40PointTransitionAndOffBandsStandInTheIncomingClip) {
    for (const double pointsPerBar : {10.0, 20.0}) {
        std::vector<TimelineClip> set = clips({{32, 0}, {32, 2}});
        setSwaps(set, 1, Swaps{1, std::nullopt, std::nullopt});
        PointerScene scene(set, pointsPerBar);
        EXPECT_EQ(scene.canvas.markers(scene.set[1]).empty(), pointsPerBar < 20) << pointsPerBar;
        const bool hasMarkerCursor = [&] {
            for (const auto& zone : scene.canvas.cursorZones()) {
                if (zone.rect.width() == 12 && zone.shape == Qt::SizeHorCursor && zone.rect.center().x() == 30 * pointsPerBar + pointsPerBar) {
                    return true;
                }
            }
            return false;
        }();
        EXPECT_EQ(hasMarkerCursor, pointsPerBar >= 20) << pointsPerBar;
    }

    // Lows swapped at bar 4 of 8, mids and highs allowed but left alone, at 20 points per bar:
    // the incoming clip starts at bar 24 (x 480).
    std::vector<TimelineClip> set = twoClips();
    setSwaps(set, 1, Swaps{4, std::nullopt, std::nullopt}, {SwapBand::mid, SwapBand::high});
    PointerScene scene(set, 20);
    const Uuid owner = scene.set[1].id();
    using Marker = TimelineCanvas::SwapMarker;
    EXPECT_EQ(scene.canvas.markers(scene.set[1]),
              (std::vector<Marker>{{480 + 80, owner, SwapBand::low, true}, {480 + 180, owner, SwapBand::mid, false},
                                   {480 + 180, owner, SwapBand::high, false}}));
    EXPECT_EQ(scene.canvas.markers(scene.set[0]), (std::vector<Marker>{{480 + 80, owner, SwapBand::low, true}}));
}

TEST(Pointer, MarkersOnOneBarPickTheTagNearerVertically) {
    std::vector<TimelineClip> set = twoClips();
    setSwaps(set, 1, Swaps{std::nullopt, 4, 4});
    PointerScene scene(set, 20);
    // In the outgoing clip (body y 52 to 108) only the marker strips count, not the tags.
    const QRectF body(0, 52, 640, 56);
    const auto middle = [&](SwapBand band) {
        return scene.canvas.swapTag({560, scene.set[1].id(), band, true}, body).rect.center().y();
    };
    const qreal between = (middle(SwapBand::high) + middle(SwapBand::mid)) / 2;
    EXPECT_EQ(scene.canvas.swapMarker({555, between - 1})->band, SwapBand::high);
    EXPECT_EQ(scene.canvas.swapMarker({566, between + 1})->band, SwapBand::mid);
    EXPECT_EQ(scene.canvas.swapMarker({567, between}), std::nullopt);
    // Equal distances: the earlier marker (mid).
    EXPECT_EQ(scene.canvas.swapMarker({560, between})->band, SwapBand::mid);
    // In the incoming clip a tag wins over the strips.
    const QRectF highTag = scene.canvas.swapTag({560, scene.set[1].id(), SwapBand::high, true}, QRectF(480, 136, 640, 56)).rect;
    EXPECT_EQ(scene.canvas.swapMarker(highTag.center())->band, SwapBand::high);
}

TEST(Pointer, CursorsComeFromTheZonesAndAreMadeAgainAfterChanges) {
    PointerScene scene(twoClips());
    scene.canvas.show();
    QTest::mouseMove(&scene.canvas, QPoint(110, 112));
    EXPECT_EQ(scene.canvas.cursor().shape(), Qt::OpenHandCursor);
    QTest::mouseMove(&scene.canvas, QPoint(3, 80));
    EXPECT_EQ(scene.canvas.cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(&scene.canvas, QPoint(60, 80));
    EXPECT_EQ(scene.canvas.cursor().shape(), Qt::ArrowCursor);
    // After a scroll the zones move with the clips.
    scene.canvas.setOrigin(10);  // 20 points
    EXPECT_EQ(scene.canvas.cursorShape({90, 112}), Qt::OpenHandCursor);
}

TEST(Pointer, HoverRepaintsOnlyTheBridgesConcerned) {
    PointerScene scene(clips({{32, 0}, {32, 8}, {32, 8}}));
    render(scene.canvas);
    ASSERT_TRUE(scene.canvas.content.stale.isNull());
    const QRectF first = *scene.canvas.bridgeRect(scene.set[1]);
    const QRectF second = *scene.canvas.bridgeRect(scene.set[2]);

    scene.canvas.updateHover(first.center());
    EXPECT_EQ(scene.canvas.hoveredTransition(), scene.set[1].id());
    EXPECT_EQ(scene.canvas.content.stale, first);
    render(scene.canvas);
    scene.canvas.updateHover(first.center() + QPointF(1, 0));  // the same bridge
    EXPECT_TRUE(scene.canvas.content.stale.isNull());
    scene.canvas.updateHover(second.center());
    EXPECT_EQ(scene.canvas.content.stale, first.united(second));
    render(scene.canvas);
    scene.canvas.updateHover({60, 80});  // over the overlap of the bodies: no bridge hover
    EXPECT_EQ(scene.canvas.hoveredTransition(), std::nullopt);
    EXPECT_EQ(scene.canvas.content.stale, second);

    // A changed swap hover repaints the owner's whole clip.
    std::vector<TimelineClip> set = twoClips();
    setSwaps(set, 1, Swaps{4, std::nullopt, std::nullopt});
    PointerScene swaps(set, 20);
    render(swaps.canvas);
    swaps.canvas.setHoveredSwap(TimelineCanvas::HoveredSwap{swaps.set[1].id(), SwapBand::low});
    EXPECT_EQ(swaps.canvas.content.stale, swaps.canvas.rect(swaps.set[1]));
}

TEST(Pointer, PlainControlAndShiftPressesSelect) {
    PointerScene scene(clips({{32, 0}, {32, 0}, {32, 0}}));  // clips at x 0, 128, 256
    const QPoint first(60, 80), second(190, 160), third(320, 80);

    scene.canvas.select(scene.ids({0, 1}), scene.set[0].id());
    scene.click(second);
    EXPECT_EQ(scene.canvas.selectedIDs(), scene.ids({1}));
    EXPECT_EQ(scene.canvas.selectionAnchor, scene.set[1].id());

    // Control on an unselected clip adds it; on a selected one without moving removes it.
    scene.click(first, Qt::ControlModifier);
    EXPECT_EQ(scene.canvas.selectedIDs(), scene.ids({0, 1}));
    scene.click(second, Qt::ControlModifier);
    EXPECT_EQ(scene.canvas.selectedIDs(), scene.ids({0}));
    EXPECT_FALSE(scene.canvas.gesture);

    // Shift with the third clip as anchor, on the first: the range at mouse-up.
    scene.canvas.select({}, scene.set[2].id());
    QTest::mousePress(&scene.canvas, Qt::LeftButton, Qt::ShiftModifier, first);
    EXPECT_TRUE(scene.canvas.selectedIDs().empty());
    QTest::mouseRelease(&scene.canvas, Qt::LeftButton, Qt::ShiftModifier, first);
    EXPECT_EQ(scene.canvas.selectedIDs(), scene.ids({0, 1, 2}));
    EXPECT_EQ(scene.canvas.selectionAnchor, scene.set[2].id());

    // Shift without an anchor: the old selection and the pressed clip; it becomes the anchor.
    scene.canvas.select(scene.ids({0}), std::nullopt);
    scene.click(third, Qt::ShiftModifier);
    EXPECT_EQ(scene.canvas.selectedIDs(), scene.ids({0, 2}));
    EXPECT_EQ(scene.canvas.selectionAnchor, scene.set[2].id());
    EXPECT_EQ(scene.selections.back(), scene.ids({0, 2}));

    // A press in the ruler leaves the selection; a press on nothing clears it.
    scene.click(QPoint(60, 10));
    EXPECT_EQ(scene.canvas.selectedIDs(), scene.ids({0, 2}));
    scene.click(QPoint(60, 112));
    EXPECT_TRUE(scene.canvas.selectedIDs().empty());
    EXPECT_EQ(scene.canvas.selectionAnchor, std::nullopt);
}
