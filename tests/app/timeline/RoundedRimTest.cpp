#include "app/timeline/RoundedRim.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

struct Case {
    RoundedRim::Shape shape;
    const char* what;
};

// Device-pixel shapes as clips land on the bitmap: fractional edges, the radius of 4 points at
// scales 1 and 2, one clip narrower than its corners.
const Case cases[] = {
    {{20.3, 30.25, 408.43, 107.6, 4}, "scale 1, fractional edges"},
    {{41.5, 60, 97.82, 230.5, 8}, "scale 2, half-pixel edges"},
    {{10, 10, 50, 80, 8}, "whole pixels"},
    {{5.7, 12.2, 11.1, 70.9, 8}, "narrower than its corners: elliptical corners"},
    {{5.7, 12.25, 11.1, 70.75, 8}, "narrower than its corners, top and bottom alike about the middle"},
};

QRectF rectOf(const RoundedRim::Shape& shape) {
    return QRectF(QPointF(shape.left, shape.top), QPointF(shape.right, shape.bottom));
}

int channelDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

}  // namespace

TEST(RoundedRim, CoverageIsTheExactAreaOfTheRoundedShape) {
    for (const Case& c : cases) {
        const RoundedRim::Shape& s = c.shape;
        const double width = s.right - s.left, height = s.bottom - s.top;
        const double rx = std::min(s.radius, width / 2), ry = std::min(s.radius, height / 2);
        double sum = 0;
        for (int y = static_cast<int>(s.top) - 2; y < static_cast<int>(s.bottom) + 2; ++y) {
            for (int x = static_cast<int>(s.left) - 2; x < static_cast<int>(s.right) + 2; ++x) {
                const double coverage = RoundedRim::coverage(s, x, y);
                ASSERT_GE(coverage, 0) << c.what;
                ASSERT_LE(coverage, 1) << c.what;
                sum += coverage;
                // A pixel between the corner circles' centres and inside the edges is covered whole.
                if (x >= s.left + rx && x + 1 <= s.right - rx && y >= s.top && y + 1 <= s.bottom) {
                    EXPECT_EQ(coverage, 1) << c.what;
                }
                if (x + 1 <= s.left || x >= s.right || y + 1 <= s.top || y >= s.bottom) {
                    EXPECT_EQ(coverage, 0) << c.what;
                }
            }
        }
        EXPECT_NEAR(sum, width * height - (4 - std::numbers::pi) * rx * ry, 1e-6) << c.what;
    }
}

TEST(RoundedRim, CoverageAgreesWithThePaintersAntialiasedFill) {
    // The painter flattens the corner arcs into a few chords, which cuts a little more off
    // the corners than the true circle does; along the straight edges the two agree to a step
    // or two.
    for (const Case& c : cases) {
        QImage image(480, 260, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(rectOf(c.shape), c.shape.radius, c.shape.radius);
            painter.fillPath(path, Qt::white);
        }
        int worst = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int ours = static_cast<int>(std::lround(RoundedRim::coverage(c.shape, x, y) * 255));
                worst = std::max(worst, std::abs(ours - qAlpha(image.pixel(x, y))));
            }
        }
        EXPECT_LE(worst, 24) << c.what;
    }
}

TEST(RoundedRim, ClipAndOutlineMatchThePaintersPathClipAndStroke) {
    const QColor under(30, 32, 36);
    const QColor body(58, 63, 70);
    const QColor stripe(111, 92, 246);
    const QColor outline = QColor::fromRgbF(0.2f, 0.5f, 0.9f, 0.5f);
    for (const Case& c : cases) {
        for (const double lineWidth : {2.0, 4.0}) {
            const QRectF rect = rectOf(c.shape);
            // The layers: the body and a bright stripe that runs over the shape's edges.
            const auto layers = [&](QPainter& painter, const QRectF& area) {
                painter.fillRect(area, body);
                painter.fillRect(QRectF(0, rect.center().y() - 3, 480, 6), stripe);
            };

            QImage expected(480, 260, QImage::Format_ARGB32_Premultiplied);
            expected.fill(under);
            {
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath path;
                path.addRoundedRect(rect, c.shape.radius, c.shape.radius);
                painter.setClipPath(path);
                // The layers go without antialiasing, as the canvas draws them.
                painter.setRenderHint(QPainter::Antialiasing, false);
                layers(painter, rect);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setClipping(false);
                painter.strokePath(path, QPen(outline, lineWidth));
            }

            QImage actual(480, 260, QImage::Format_ARGB32_Premultiplied);
            actual.fill(under);
            RoundedRim rim;
            rim.begin(actual, c.shape, lineWidth, actual.rect());
            {
                QPainter painter(&actual);
                painter.setClipRect(rim.drawable());
                layers(painter, QRectF(rim.drawable()));
            }
            rim.finish(qPremultiply(outline.rgba()));

            int worst = 0, edgePixels = 0;
            for (int y = 0; y < actual.height(); ++y) {
                for (int x = 0; x < actual.width(); ++x) {
                    const int difference = channelDifference(actual.pixel(x, y), expected.pixel(x, y));
                    worst = std::max(worst, difference);
                    edgePixels += difference > 0 ? 1 : 0;
                    // Away from the edge, both are exact: the layers inside, untouched outside.
                    const double reach = c.shape.radius + lineWidth;
                    const bool nearEdge = x + 1 > rect.left() - reach && x < rect.right() + reach && y + 1 > rect.top() - reach &&
                                          y < rect.bottom() + reach &&
                                          !(x >= rect.left() + reach && x + 1 <= rect.right() - reach && y >= rect.top() + reach &&
                                            y + 1 <= rect.bottom() - reach);
                    if (!nearEdge) {
                        ASSERT_EQ(actual.pixel(x, y), expected.pixel(x, y)) << c.what << " at " << x << ", " << y;
                    }
                }
            }
            // Only edge pixels differ: the painter applies the edge's coverage to each layer in
            // turn, which weighs a bright layer over a partly covered pixel less than one mix of
            // old and new does.
            EXPECT_LE(worst, 64) << c.what << ", line " << lineWidth;
            EXPECT_GT(edgePixels, 0) << c.what;
        }
    }
}

TEST(RoundedRim, TouchesNothingOutsideItsBounds) {
    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const QRect bounds(60, 0, 40, 120);  // a strip through the shape's left edge
    RoundedRim rim;
    rim.begin(image, {58.5, 20.5, 150.5, 100.5, 8}, 2, bounds);
    EXPECT_EQ(rim.drawable(), QRect(QPoint(60, 20), QPoint(99, 100)));
    {
        QPainter painter(&image);
        painter.fillRect(rim.drawable(), Qt::white);
    }
    rim.finish(qRgba(255, 0, 0, 255));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!bounds.contains(x, y)) {
                ASSERT_EQ(image.pixel(x, y), qRgb(0, 0, 0)) << x << ", " << y;
            }
        }
    }
    // Inside the strip the shape's straight top edge runs through row 20: half covered, and
    // under the outline's full width.
    EXPECT_EQ(qRed(image.pixel(80, 20)), 255);
    EXPECT_EQ(qGreen(image.pixel(80, 20)), 0);
    EXPECT_EQ(image.pixel(80, 60), qRgb(255, 255, 255));
}

TEST(RoundedRim, AnImageOfAnotherFormatIsLeftAlone) {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    RoundedRim rim;
    rim.begin(image, {5.5, 5.5, 30.5, 30.5, 8}, 2, image.rect());
    rim.finish(qRgba(255, 0, 0, 255));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y), qRgb(0, 0, 0));
    }
}

TEST(RoundedRim, ARimKeptForManyClipsDrawsEachAsAFreshOne) {
    // Corners are computed once per sub-pixel position: a clip moved by whole pixels reuses
    // them, one at another position does not.
    const RoundedRim::Shape shapes[] = {{10.3, 20.5, 60.8, 150.5, 8}, {110.3, 21.5, 140.8, 151.5, 8}, {170.6, 20.25, 230.1, 150.5, 8}};
    const auto draw = [](RoundedRim& rim, QImage& image, const RoundedRim::Shape& shape) {
        rim.begin(image, shape, 2, image.rect());
        {
            QPainter painter(&image);
            painter.fillRect(rim.drawable(), QColor(58, 63, 70));
        }
        rim.finish(qRgba(40, 80, 120, 128));
    };
    QImage kept(260, 180, QImage::Format_ARGB32_Premultiplied), fresh(260, 180, QImage::Format_ARGB32_Premultiplied);
    kept.fill(QColor(30, 32, 36));
    fresh.fill(QColor(30, 32, 36));
    RoundedRim one;
    for (const RoundedRim::Shape& shape : shapes) {
        draw(one, kept, shape);
        RoundedRim own;
        draw(own, fresh, shape);
    }
    EXPECT_EQ(kept, fresh);
}

TEST(RoundedRim, ANarrowShapesBottomCornersMirrorItsTopOnes) {
    // Narrower than its corners and alike about its middle row: the bottom corner rows are
    // taken from the top ones. Drawn within bounds that leave the top rows out, they are
    // worked out on their own instead; the two must agree pixel for pixel.
    for (const RoundedRim::Shape& shape : {RoundedRim::Shape{5.7, 12.25, 11.1, 70.75, 8}, RoundedRim::Shape{20.25, 10, 22.5, 61, 4}}) {
        const auto draw = [&](const QRect& bounds) {
            QImage image(40, 80, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(30, 32, 36));
            RoundedRim rim;
            rim.begin(image, shape, 1, bounds);
            {
                QPainter painter(&image);
                painter.fillRect(rim.drawable(), QColor(58, 63, 70));
            }
            rim.finish(qRgba(40, 80, 120, 128));
            return image;
        };
        const QImage whole = draw(QRect(0, 0, 40, 80));
        const QImage bottom = draw(QRect(0, 40, 40, 40));
        EXPECT_EQ(whole.copy(0, 40, 40, 40), bottom.copy(0, 40, 40, 40)) << shape.left;
    }
}
