/*
 * Exercises a store that keeps rendered content in a bitmap used as a ring of pixel columns. The
 * scrolling tests move the store by some points and then draw it through Screen, which records the
 * rectangles handed to the render callback; these and the ring's start column show what was reused
 * and what was rendered anew. A scroll paints nothing by itself, so a draw has to follow before
 * the recorded rectangles say anything about it. The last test passes a real scene instead of the
 * empty callback and compares pixels with a second store that renders the same position from
 * scratch.
 */
#include "app/timeline/ContentBacking.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Draws into a screen image of the view's size at `scale`, recording the rectangles the
// backing store asks to render.
struct Screen {
    QSizeF size;
    qreal scale;
    QImage image;
    std::vector<QRectF> rendered;

    // Partial pixels round up: 257 points at scale 1.5 are 385.5 pixels, so the image is 386 wide
    // and no part of the view is cut off.
    Screen(QSizeF viewSize, qreal pixelsPerPoint)
        : size(viewSize),
          scale(pixelsPerPoint),
          image(static_cast<int>(std::ceil(viewSize.width() * pixelsPerPoint)),
                static_cast<int>(std::ceil(viewSize.height() * pixelsPerPoint)), QImage::Format_ARGB32_Premultiplied) {
        // With the ratio set, a painter on the image works in points, the unit of the rectangles
        // passed to draw.
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
    }

    void draw(ContentBacking& backing, const ContentBacking::Render& render = [](QPainter&, const QRectF&) {}) {
        // The list covers a single draw, but the image keeps its pixels, so a column the store
        // fails to paint still shows the previous content.
        rendered.clear();
        QPainter painter(&image);
        backing.draw(painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size), scale,
                     [&](QPainter& p, const QRectF& rect) {
                         rendered.push_back(rect);
                         render(p, rect);
                     });
    }
};

// Content at a scroll position: bars, slanted shapes and circles at irregular set positions,
// antialiased, so any misplaced or missing column shows.
void drawScene(QPainter& painter, const QRectF& rect, double origin) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect, QColor(20, 24, 30));
    for (int k = -40; k < 400; ++k) {
        // The position depends on k and the origin, not on the rectangle, so a shape cut by a
        // strip's edge continues in the neighbouring strip.
        const double at = k * 9.8994949366 + 0.0137 - origin;
        // The margin exceeds the reach of the shapes (up to 7.3 points right of `at`, 1.5 left),
        // so those that only partly enter the rectangle are still drawn.
        if (at < rect.left() - 20 || at > rect.right() + 20) continue;
        painter.fillRect(QRectF(at, 4 + (k % 5) * 3.3, 1.7 + (k % 3) * 0.9, 30), QColor::fromHsv((k * 37) % 360, 200, 230));
        QPainterPath path;
        path.moveTo(at, 60);
        path.lineTo(at + 7.3, 44.1);
        path.lineTo(at + 3.1, 70.7);
        painter.fillPath(path, QColor(255, 200, 80, 180));
        painter.setBrush(QColor(80, 160, 255, 200));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(at + 2.2, 80.4), 3.7, 3.7);
    }
}

}  // namespace

TEST(ContentBacking, WholePixelScrollsRenderOnlyTheExposedStrip) {
    ContentBacking backing;
    Screen screen({300, 100}, 2);
    // Nothing is kept yet, so the first draw has to render the full view.
    screen.draw(backing);
    ASSERT_EQ(screen.rendered.size(), 1u);
    EXPECT_EQ(screen.rendered[0], QRectF(0, 0, 300, 100));
    EXPECT_EQ(backing.start, 0);

    // The content moves 10 points to the left: 20 columns at scale 2, the right strip exposed.
    backing.scroll(-10);
    screen.draw(backing);
    EXPECT_EQ(backing.start, 20);
    ASSERT_EQ(screen.rendered.size(), 1u);
    EXPECT_EQ(screen.rendered[0], QRectF(290, 0, 10, 100));

    backing.scroll(10);
    screen.draw(backing);
    EXPECT_EQ(backing.start, 0);
    ASSERT_EQ(screen.rendered.size(), 1u);
    EXPECT_EQ(screen.rendered[0], QRectF(0, 0, 10, 100));

    // Back to the left edge: start wraps round to the end of the ring.
    backing.scroll(5);
    screen.draw(backing);
    EXPECT_EQ(backing.start, 600 - 10);
}

TEST(ContentBacking, FractionalOrFullWidthScrollsRenderEverything) {
    // At scale 2 a quarter point is half a pixel, which a shift by whole columns cannot express;
    // 300 points are the full 600 columns and leave nothing to reuse.
    for (const double dx : {0.25, -0.25, 300.0, -300.0, 1000.0}) {
        ContentBacking backing;
        Screen screen({300, 100}, 2);
        screen.draw(backing);
        backing.scroll(dx);
        screen.draw(backing);
        ASSERT_EQ(screen.rendered.size(), 1u) << dx;
        EXPECT_EQ(screen.rendered[0], QRectF(0, 0, 300, 100)) << dx;
        EXPECT_EQ(backing.start, 0) << dx;
    }
}

TEST(ContentBacking, RectanglesAcrossTheWrapPointGiveTwoContiguousPieces) {
    ContentBacking backing;
    backing.scale = 2;
    backing.size = QSizeF(300, 100);
    const int width = 600;
    // With start 0 the wrap point is the right edge: one piece.
    EXPECT_EQ(backing.wrapped(QRectF(0, 0, 300, 100), width), (std::vector<ContentBacking::Piece>{{QRectF(0, 0, 300, 100), 0}}));

    backing.start = 100;  // wrap point at (600 − 100) / 2 = 250 points
    // View columns 480 to 540 lie at ring columns 580 to 640, which cross 600. The first piece
    // therefore has offset 100 and the second 100 − 600 = −500.
    const auto pieces = backing.wrapped(QRectF(240, 10, 30, 50), width);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].rect, QRectF(240, 10, 10, 50));
    EXPECT_EQ(pieces[1].rect, QRectF(250, 10, 20, 50));
    // Bitmap columns: the first piece ends at the ring's last column, the second starts at 0.
    EXPECT_EQ(pieces[0].rect.right() * 2 + pieces[0].offset, width);
    EXPECT_EQ(pieces[1].rect.left() * 2 + pieces[1].offset, 0);
    // Entirely on one side: one piece.
    EXPECT_EQ(backing.wrapped(QRectF(260, 0, 10, 100), width).size(), 1u);
    // A rectangle that ends exactly at the wrap point must not produce an empty second piece.
    EXPECT_EQ(backing.wrapped(QRectF(0, 0, 250, 100), width).size(), 1u);
}

TEST(ContentBacking, StaleRegionsMoveWithScrollsAndStayStale) {
    ContentBacking backing;
    Screen screen({300, 100}, 2);
    screen.draw(backing);
    backing.invalidate(QRectF(100, 0, 20, 100));
    backing.scroll(-30);
    backing.scroll(-30);
    // The region goes from 100–120 through 70–90 to 40–60, and stale is the rectangle around all
    // three places: 40 to 120.
    EXPECT_EQ(backing.stale, QRectF(40, 0, 80, 100));
    screen.draw(backing);
    // The exposed strip of 60 points and the stale region through all its places.
    QRectF rendered;
    for (const QRectF& rect : screen.rendered) rendered = rendered.united(rect);
    EXPECT_TRUE(rendered.contains(QRectF(40, 0, 80, 100)));
    EXPECT_TRUE(rendered.contains(QRectF(240, 0, 60, 100)));
}

TEST(ContentBacking, NewScaleOrSizeRebuildsAndViewsWithoutAreaDrawNothing) {
    ContentBacking backing;
    Screen two({200, 50}, 2);
    two.draw(backing);
    // Leaves start at column 8, so the 0 expected after the change of scale proves a reset.
    backing.scroll(-4);
    two.draw(backing);
    ASSERT_EQ(backing.bitmap->width, 400);
    Screen one({200, 50}, 1);
    one.draw(backing);
    EXPECT_EQ(backing.bitmap->width, 200);
    EXPECT_EQ(backing.start, 0);
    ASSERT_EQ(one.rendered.size(), 1u);
    EXPECT_EQ(one.rendered[0], QRectF(0, 0, 200, 50));

    ContentBacking empty;
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    bool rendered = false;
    empty.draw(painter, QRectF(0, 0, 0, 50), QRectF(0, 0, 0, 50), 2, [&](QPainter&, const QRectF&) { rendered = true; });
    EXPECT_FALSE(rendered);
    EXPECT_FALSE(empty.bitmap.has_value());
}

TEST(ContentBacking, RandomWholePixelScrollsMatchAFullRedraw) {
    for (const qreal scale : {1.0, 1.5, 2.0}) {
        const QSizeF size(257, 96);
        ContentBacking backing;
        Screen screen(size, scale);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pixels(-120, 120);
        double origin = 0;
        const auto scene = [&](QPainter& painter, const QRectF& rect) { drawScene(painter, rect, origin); };
        screen.draw(backing, scene);
        for (int i = 0; i < 200; ++i) {
            const double dx = pixels(random) / scale;
            // Content moves right when dx is positive, which means a smaller origin. It has to
            // change before the draw, because the scene lambda reads it by reference.
            origin -= dx;
            backing.scroll(dx);
            screen.draw(backing, scene);
        }
        // A full render leaves start at 0, so another value shows that the last draw reused
        // columns and the comparison below really tests the ring.
        EXPECT_NE(backing.start, 0) << scale;

        ContentBacking fresh;
        Screen full(size, scale);
        full.draw(fresh, scene);
        long differing = 0;
        for (int y = 0; y < full.image.height(); ++y) {
            for (int x = 0; x < full.image.width(); ++x) differing += screen.image.pixel(x, y) != full.image.pixel(x, y) ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << "scale " << scale;
    }
}
