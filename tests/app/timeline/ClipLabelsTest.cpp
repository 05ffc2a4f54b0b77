/*
 * Checks the layout and painting of clip labels and of the head line over the timeline. Most tests
 * call static functions of TimelineCanvas that turn a clip or marker and a rectangle into
 * rectangles, strings and colours, so no canvas object or shown window is needed. The rest paint
 * into a QImage and read pixels back, taking the places to probe from the matching layout function
 * where text widths decide them. Expected sizes that depend on text come from QFontMetricsF with
 * the font in use, which keeps them independent of the installed fonts. The tests share no
 * changing state: each one builds its own clip or image.
 */
#include "app/support/ColorNear.h"
#include "app/timeline/HeadView.h"
#include "app/timeline/TimelineCanvas.h"
#include "app/widgets/Theme.h"
#include "config/FileUrl.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

const CamelotKey eightA{8, CamelotKey::Mode::minor};
const CamelotKey nineA{9, CamelotKey::Mode::minor};
const QColor orange = QColor::fromRgb(255, 159, 10);

// A 124 BPM track of energy 7 in key 8A in a 128 BPM set, followed by a track in 9A.
TimelineClip clip() {
    // The numbers fit together and the tests rely on it: the next track starts at bar 88, which is
    // 56 bars after bar 32, and overlaps the last 8 of this clip's 64 bars. The bar duration is
    // four beats at the set's tempo, 4 × 60 / 128 = 1.875 s.
    TimelineClip result;
    result.placed = PlacedEntry(Uuid::random(), FileUrl::fromPath("/music/a.flac"), 32, 0, 64, 8, Swaps{}, {}, 0, 0, 64,
                                std::nullopt);
    PlacedEntry next = result.placed;
    next.id = Uuid::random();
    next.startBar = 88;
    next.overlapBars = 8;
    result.next = next;
    result.barDuration = 1.875;
    result.title = QStringLiteral("Night Drive");
    result.artist = QStringLiteral("Kora");
    result.key = eightA;
    result.nextKey = nineA;
    result.bpm = 124;
    result.setBPM = 128;
    result.energy = 7;
    return result;
}

// The band spans y 40 to 60 and starts at x 10, so its right edge is at 10 + width. The absolute
// coordinates expected in the tests below follow from this.
QRectF header(qreal width) {
    return QRectF(10, 40, width, 20);
}

}  // namespace

TEST(ClipHeader, ItemsAppearAsTheWidthAllows) {
    struct Case {
        qreal width;
        bool hasNextKey;
        bool info, keyChip, nextKeyChip;
    };
    // Widths come in pairs on both sides of a limit: the info text and the key chip need 150
    // points, the next key's chip 220. The 400-point case shows that width alone is not enough, as
    // there is no next key to draw.
    for (const Case& c : {Case{149, true, false, false, false}, Case{150, true, true, true, false},
                          Case{219, true, true, true, false}, Case{220, true, true, true, true},
                          Case{400, false, true, true, false}}) {
        TimelineClip shown = clip();
        if (!c.hasNextKey) {  // the last clip of a set
            shown.next.reset();
            shown.nextKey.reset();
        }
        const auto layout = TimelineCanvas::headerLayout(shown, header(c.width));
        EXPECT_EQ(layout.info.has_value(), c.info) << c.width;
        EXPECT_EQ(layout.keyChip.has_value(), c.keyChip) << c.width;
        EXPECT_EQ(layout.nextKeyChip.has_value(), c.nextKeyChip) << c.width;
        EXPECT_EQ(layout.arrow.has_value(), c.nextKeyChip) << c.width;
        // With nothing on the right, the title line gets the whole band less 6 points at each end.
        if (!c.info) {
            EXPECT_DOUBLE_EQ(layout.titleLine.width(), c.width - 12) << c.width;
        }
    }
}

TEST(ClipHeader, RightGroupRunsFromTheRightEdge) {
    const auto layout = TimelineCanvas::headerLayout(clip(), header(300));
    // The stretch is set tempo over track tempo: 128 / 124 = 1.032, hence +3.2%.
    EXPECT_EQ(layout.infoText, QStringLiteral("124.0  +3.2%  E7"));
    EXPECT_EQ(layout.infoColor, Theme::secondaryText);
    // The group is laid out from right to left, each item placed from the left edge of the one
    // before it, so changing one gap moves all items further left. The title line takes what
    // remains, from x 16 to 6 points before the key chip.
    EXPECT_DOUBLE_EQ(layout.nextKeyChip->right(), 310 - 6);
    EXPECT_DOUBLE_EQ(layout.nextKeyChip->top(), 43);
    EXPECT_DOUBLE_EQ(layout.nextKeyChip->height(), 14);
    EXPECT_DOUBLE_EQ(layout.arrow->right(), layout.nextKeyChip->left() - 5);
    EXPECT_DOUBLE_EQ(layout.info->right(), layout.arrow->left() - 6);
    EXPECT_DOUBLE_EQ(layout.info->top(), 44);
    EXPECT_DOUBLE_EQ(layout.keyChip->right(), layout.info->left() - 6);
    EXPECT_DOUBLE_EQ(layout.titleLine.left(), 16);
    EXPECT_DOUBLE_EQ(layout.titleLine.top(), 43);
    EXPECT_DOUBLE_EQ(layout.titleLine.right(), layout.keyChip->left() - 6);
    EXPECT_EQ(layout.title, QStringLiteral("Night Drive"));
    EXPECT_EQ(layout.artist, QStringLiteral("  Kora"));
}

TEST(ClipHeader, StretchBeyondSixPercentTurnsOrange) {
    struct Case {
        double bpm, setBPM;
        QString text;
        QColor color;
    };
    // Exactly 6% must stay in the normal colour. In doubles 106 / 100 − 1 comes out slightly above
    // 0.06, so a plain comparison of that difference with 0.06 would turn it orange. The last case
    // shows that slowing down counts by its size, not its sign.
    for (const Case& c : {Case{128, 128, QStringLiteral("128.0  +0.0%  E7"), Theme::secondaryText},
                          Case{100, 106, QStringLiteral("100.0  +6.0%  E7"), Theme::secondaryText},
                          Case{100, 106.1, QStringLiteral("100.0  +6.1%  E7"), orange},
                          Case{100, 93.9, QStringLiteral("100.0  -6.1%  E7"), orange}}) {
        TimelineClip shown = clip();
        shown.bpm = c.bpm;
        shown.setBPM = c.setBPM;
        const auto layout = TimelineCanvas::headerLayout(shown, header(300));
        EXPECT_EQ(layout.infoText, c.text);
        EXPECT_EQ(layout.infoColor, c.color) << c.text.toStdString();
    }
}

TEST(ClipHeader, WithoutAnalysisOrEnergyTheKeyChipEndsTwelvePointsIn) {
    TimelineClip shown = clip();
    shown.bpm.reset();
    shown.energy.reset();
    shown.nextKey.reset();
    const auto layout = TimelineCanvas::headerLayout(shown, header(200));
    EXPECT_TRUE(layout.infoText.isEmpty());
    ASSERT_TRUE(layout.keyChip);
    // 12 is the 6-point inset at the band's end plus the 6-point gap that the key chip keeps
    // before the info text, even when that text is empty.
    EXPECT_DOUBLE_EQ(layout.keyChip->right(), 210 - 12);

    shown.energy = 3;  // energy from the tags alone
    EXPECT_EQ(TimelineCanvas::headerLayout(shown, header(200)).infoText, QStringLiteral("E3"));
}

TEST(ClipHeader, LongTitleLineIsCutAtItsEndArtistFirst) {
    TimelineClip shown = clip();
    shown.artist = QStringLiteral("An Artist With A Rather Long Name Indeed");
    // At 149 points there are no chips, so the line has 137 points. The title keeps its full text
    // while the artist gives way; once the title alone is too long, the artist is dropped
    // altogether.
    const auto artistCut = TimelineCanvas::headerLayout(shown, header(149));
    EXPECT_EQ(artistCut.title, QStringLiteral("Night Drive"));
    EXPECT_TRUE(artistCut.artist.endsWith(QStringLiteral("…"))) << artistCut.artist.toStdString();

    shown.title = QStringLiteral("A Title Far Too Long For Any Narrow Header Of A Short Clip");
    const auto titleCut = TimelineCanvas::headerLayout(shown, header(149));
    EXPECT_TRUE(titleCut.title.endsWith(QStringLiteral("…"))) << titleCut.title.toStdString();
    EXPECT_TRUE(titleCut.artist.isEmpty());
}

TEST(ClipHeader, DrawsItsChipsAndNothingOutsideItsRectangle) {
    QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRectF rect = header(300);
    TimelineCanvas::drawHeader(painter, clip(), rect);
    painter.end();
    const auto layout = TimelineCanvas::headerLayout(clip(), rect);

    // Rows 39 and 60 are the first ones above and below the band. ASSERT stops at the first stray
    // pixel instead of reporting hundreds.
    for (int x = 0; x < image.width(); ++x) {
        ASSERT_EQ(image.pixel(x, 39), qRgb(255, 255, 255)) << x;
        ASSERT_EQ(image.pixel(x, 60), qRgb(255, 255, 255)) << x;
    }
    EXPECT_EQ(image.pixel(5, 50), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(315, 50), qRgb(255, 255, 255));
    // The dark band: white under black at 25 %.
    EXPECT_TRUE(AppTest::near(image.pixelColor(308, 58), QColor(191, 191, 191)));
    // The key chip is opaque; the right 5 points of a chip hold no text.
    const QPointF inKey(layout.keyChip->right() - 2, layout.keyChip->center().y());
    EXPECT_TRUE(AppTest::near(image.pixelColor(inKey.toPoint()), Theme::color(eightA)));
    const QPointF inNext(layout.nextKeyChip->right() - 2, layout.nextKeyChip->center().y());
    QColor nextKey = Theme::color(nineA);
    // The next key's chip is 75 % opaque over the band, which is itself 75 % white, so each
    // channel is colour × 0.75 + 0.75 × 0.25.
    const auto over = [](float colour, float under) { return colour * 0.75f + under * 0.25f; };
    const QColor expected = QColor::fromRgbF(over(nextKey.redF(), 0.75f), over(nextKey.greenF(), 0.75f),
                                             over(nextKey.blueF(), 0.75f));
    EXPECT_TRUE(AppTest::near(image.pixelColor(inNext.toPoint()), expected));
}

TEST(CentredLabel, DrawsOnlyWithFourPointsToSpareOnEachSide) {
    const QString text = QStringLiteral("Analyzing…");
    const qreal width = QFontMetricsF(Theme::font(11)).horizontalAdvance(text);
    // Returns the leftmost and rightmost columns with any ink. A blank image leaves the starting
    // values, so right is −1.
    const auto inked = [&](qreal rectWidth) {
        QImage image(300, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        TimelineCanvas::drawCentered(painter, text, QRectF(10, 0, rectWidth, 40), Qt::white);
        painter.end();
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        return std::make_pair(left, right);
    };
    // Exactly 4 points on each side is still too tight: the text needs more than that.
    EXPECT_EQ(inked(width + 8).second, -1);
    const auto [left, right] = inked(width + 40);
    ASSERT_GE(right, 0);
    // Centred on x = 10 + (width + 40) / 2 within a pixel or two of glyph bearing.
    EXPECT_NEAR((left + right + 1) / 2.0, 10 + (width + 40) / 2, 2);
}

TEST(Overlaps, FadeInFirstThenFadeOut) {
    TimelineClip both = clip();
    const auto pairs = TimelineCanvas::overlaps(both);
    ASSERT_EQ(pairs.size(), 2u);
    // A fade is identified by the incoming clip's id and a direction. This clip's fade-out
    // therefore carries the next clip's id, the same one that clip uses for its own fade-in. Bars
    // count from the start of this clip: 88 − 32 = 56.
    EXPECT_EQ(pairs[0], (TimelineCanvas::Overlap{{0, 8}, {both.id(), true}}));
    EXPECT_EQ(pairs[1], (TimelineCanvas::Overlap{{56, 64}, {both.next->id, false}}));

    TimelineClip first = clip();
    // The entry still has an overlap of 8 bars, so it is isFirst that suppresses the fade-in; the
    // fade-out goes because the next overlap is 0.
    first.isFirst = true;
    first.next->overlapBars = 0;
    EXPECT_TRUE(TimelineCanvas::overlaps(first).empty());

    TimelineClip last = clip();
    last.next.reset();
    ASSERT_EQ(TimelineCanvas::overlaps(last).size(), 1u);
    EXPECT_TRUE(TimelineCanvas::overlaps(last)[0].fade.isIn);
}

TEST(SwapTags, SlideInsideTheAreaAndStackByBand) {
    const QRectF area(100, 50, 300, 120);
    TimelineCanvas::SwapMarker marker;
    marker.band = SwapBand::low;
    marker.x = 0;
    const auto atLeft = TimelineCanvas::swapTag(marker, area);
    EXPECT_EQ(atLeft.label, QStringLiteral("LOW"));
    EXPECT_DOUBLE_EQ(atLeft.rect.left(), 102);
    const qreal th = atLeft.rect.height();
    EXPECT_DOUBLE_EQ(th, QFontMetricsF(atLeft.font).height() + 6);
    EXPECT_DOUBLE_EQ(atLeft.rect.width(), QFontMetricsF(atLeft.font).horizontalAdvance(QStringLiteral("LOW")) + 6);

    marker.x = 1000;
    EXPECT_DOUBLE_EQ(TimelineCanvas::swapTag(marker, area).rect.right(), 398);
    marker.x = 250;
    EXPECT_DOUBLE_EQ(TimelineCanvas::swapTag(marker, area).rect.center().x(), 250);
    // The tag is wider than this 10-point area, so both 2-point margins cannot hold; the left one
    // wins.
    EXPECT_DOUBLE_EQ(TimelineCanvas::swapTag(marker, QRectF(100, 50, 10, 120)).rect.left(), 102);

    struct Case {
        SwapBand band;
        QString label;
        double factor;
    };
    for (const Case& c : {Case{SwapBand::low, QStringLiteral("LOW"), 1}, Case{SwapBand::mid, QStringLiteral("MID"), 0.5},
                          Case{SwapBand::high, QStringLiteral("HIGH"), 0}}) {
        marker.band = c.band;
        const auto tag = TimelineCanvas::swapTag(marker, area);
        EXPECT_EQ(tag.label, c.label);
        // The tops share a travel of 100 − th below y 64. With th = 16, high sits at 64, mid at
        // 106 and low at 148, ending 6 points above the area's bottom.
        EXPECT_DOUBLE_EQ(tag.rect.top(), 50 + 14 + (120 - 8 - 12 - th) * c.factor) << c.label.toStdString();
        // In a 20-point area the travel would be negative; it is held at 0, so the three tags
        // start at the same height.
        EXPECT_DOUBLE_EQ(TimelineCanvas::swapTag(marker, QRectF(100, 50, 300, 20)).rect.top(), 64) << c.label.toStdString();
    }
}

namespace {

// A head view 32 points wide at x 10.5, 100 high, drawn on its own.
QImage drawnHead(HeadView::Style style) {
    QWidget parent;
    parent.resize(200, 100);
    // The parent owns the view and deletes it when it goes out of scope.
    auto* view = new HeadView(style, Theme::playhead, &parent);
    view->setFrame(QRectF(10.5, 0, 32, 100));
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty render flags leave out the window background, so pixels the view does not paint stay
    // transparent and the alpha checks below mean something.
    view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

}  // namespace

TEST(HeadViews, HeadIsASolidGlowingLineUnderATriangle) {
    const QImage image = drawnHead(HeadView::Style::head);
    const int middle = 16;  // the frame's middle, 26.5, lies at 16.5 in the view
    EXPECT_TRUE(AppTest::near(image.pixelColor(middle, 60), Theme::playhead));
    EXPECT_TRUE(AppTest::near(image.pixelColor(middle, 99), Theme::playhead));
    // Four pixels from the line there is only glow, which must be visible but less than half
    // opaque, and gone by 12 pixels.
    const int glow = qAlpha(image.pixel(middle + 4, 60));
    EXPECT_GT(glow, 0);
    EXPECT_LT(glow, 128);
    EXPECT_EQ(qAlpha(image.pixel(middle + 12, 60)), 0);
    EXPECT_TRUE(AppTest::near(image.pixelColor(middle + 5, 1), Theme::playhead)) << "no triangle at the top";
    EXPECT_LT(qAlpha(image.pixel(middle + 5, 8)), 128) << "the triangle reaches too low";
}

TEST(HeadViews, PendingIsATranslucentDashedLineUnderAnOutlinedTriangle) {
    const QImage image = drawnHead(HeadView::Style::pending);
    const int middle = 16;
    const int translucent = qRound(255 * 0.45);
    // Rows 8 and 14 fall on dashes and row 11 in the gap between them. The gap must be fully
    // transparent, so this style may have no glow there either.
    EXPECT_NEAR(qAlpha(image.pixel(middle, 8)), translucent, 3);
    EXPECT_EQ(qAlpha(image.pixel(middle, 11)), 0) << "the line is not dashed";
    EXPECT_NEAR(qAlpha(image.pixel(middle, 14)), translucent, 3);
    // The two rows are added because a thin outline may land on either one or be spread over both.
    EXPECT_GT(qAlpha(image.pixel(middle + 3, 0)) + qAlpha(image.pixel(middle + 3, 1)), 0) << "no outline at the top";
    EXPECT_EQ(qAlpha(image.pixel(middle, 3)), 0) << "the triangle is filled";
}
