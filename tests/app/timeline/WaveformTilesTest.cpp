/*
 * Tests the waveform tiles in two parts: the cache, which drops old tiles when a frame begins, and
 * the drawing of one tile's image. Synthetic analyses of constant or patterned levels are paired
 * with a look that maps one waveform point to one device pixel, so an expected row or column can
 * be worked out by hand. A test then changes a field or two of that look, such as the start time,
 * phase, height or zoom, and reads pixels back. Later tests hold one way of drawing against
 * another: bitmap reused or new, points read directly or through run sums.
 */
#include "app/timeline/WaveformTiles.h"
#include "app/widgets/Theme.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A waveform of `count` points at 128 points per second (so times are exact in binary), the
// low band at `level`, the mid and high bands too when asked, else empty.
TrackAnalysis levelAnalysis(std::size_t count, std::uint8_t level = 255, bool mid = false, bool high = false) {
    TrackAnalysis result;
    result.waveform.pointsPerSecond = 128;
    result.waveform.low.assign(count, level);
    if (mid) result.waveform.mid.assign(count, level);
    if (high) result.waveform.high.assign(count, level);
    return result;
}

// One waveform point per device pixel.
WaveformTiles::Look look(double firstDownbeat = 0, qreal height = 40, qreal scale = 1) {
    WaveformTiles::Look result;
    // Each call makes a new track id, so tests that need two related cache keys copy one look
    // instead of calling this twice.
    result.track = Uuid::random();
    result.firstDownbeat = firstDownbeat;
    // Stays 1000 in every test, even where the analysis holds 0 or 30000 points.
    result.count = 1000;
    // At scale 2 a point is two device pixels, so 2/128 s per point still leaves 1/128 s, one
    // waveform point, per device pixel.
    result.sourceSecondsPerPoint = scale / 128;
    result.height = height;
    result.scale = scale;
    return result;
}

// Judges by alpha alone, over the full height. The column must lie inside the image.
bool transparent(const QImage& image, int column) {
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(column, y)) != 0) return false;
    }
    return true;
}

// An image without columns counts as transparent too.
bool whollyTransparent(const QImage& image) {
    for (int x = 0; x < image.width(); ++x) {
        if (!transparent(image, x)) return false;
    }
    return true;
}

::testing::AssertionResult nearColor(const QColor& actual, const QColor& expected) {
    // Reading a colour back from a premultiplied image divides by its alpha and rounds, so an
    // exact match can't be asked for.
    const int tolerance = 2;
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance && std::abs(actual.alpha() - expected.alpha()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                         << expected.name(QColor::HexArgb).toStdString();
}

// Draws `count` distinct tiles the way the canvas does, one per frame.
void drawTiles(WaveformTiles& tiles, int count) {
    // One look for all tiles, so that the keys differ by index alone.
    const WaveformTiles::Look shared = look();
    for (int index = 0; index < count; ++index) {
        // Beginning the frame before storing gives each tile its own frame number, which makes a
        // higher index a newer tile. The 1 × 1 image is only a filler.
        tiles.beginFrame();
        tiles.tiles[{shared, index}] = {QImage(1, 1, QImage::Format_ARGB32_Premultiplied), tiles.frame, {}};
    }
}

}  // namespace

TEST(WaveformTileCache, KeepsTheFortyEightNewestAboveSixtyFourAndAllUpToIt) {
    WaveformTiles tiles;
    drawTiles(tiles, 65);
    // The last frame begun while drawing saw 64 tiles, so nothing was dropped before the 65th went
    // in. This call is the first to see 65.
    tiles.beginFrame();
    ASSERT_EQ(tiles.tiles.size(), 48u);
    // Tiles 0 to 64 were drawn in order, so the 48 newest are 17 to 64.
    for (const auto& [key, tile] : tiles.tiles) EXPECT_GE(key.index, 65 - 48) << "an older tile survived";

    WaveformTiles full;
    drawTiles(full, 64);
    full.beginFrame();
    EXPECT_EQ(full.tiles.size(), 64u);
    // 64 frames while drawing and the one just begun: the number counts up from 0 by one a frame.
    EXPECT_EQ(full.frame, 65);
}

TEST(WaveformTileCache, DimmedAndNormalTilesAreSeparateEntries) {
    WaveformTiles tiles;
    WaveformTiles::Look normal = look();
    WaveformTiles::Look dimmed = normal;
    // If the key left this flag out, the second store would replace the first and the size would
    // be 1.
    dimmed.dimmed = true;
    tiles.tiles[{normal, 0}] = {WaveformTiles::render(levelAnalysis(1000), normal, 0), 0, {}};
    tiles.tiles[{dimmed, 0}] = {WaveformTiles::render(levelAnalysis(1000), dimmed, 0), 0, {}};
    EXPECT_EQ(tiles.tiles.size(), 2u);
}

TEST(WaveformTileRender, ImageIs512WideAndAtLeastOneDevicePixelHigh) {
    struct Case {
        qreal height, scale;
        int pixels;
    };
    // The height in pixels rounds up: 100.3 × 1.5 = 150.45 gives 151. 0.2 × 2 = 0.4 and 0 both end
    // at the minimum of 1.
    for (const Case& c : {Case{120, 2, 240}, Case{100.3, 1.5, 151}, Case{0.2, 2, 1}, Case{0, 1, 1}}) {
        const QImage image = WaveformTiles::render(levelAnalysis(1000), look(0, c.height, c.scale), 0);
        EXPECT_EQ(image.width(), 512);
        EXPECT_EQ(image.height(), c.pixels) << c.height << " pt at " << c.scale;
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    }
}

TEST(WaveformTileRender, TwelvePointsOrLowerLeaveNoRoomForBars) {
    for (qreal height : {12.0, 8.0}) {
        EXPECT_TRUE(whollyTransparent(WaveformTiles::render(levelAnalysis(1000, 255, true, true), look(0, height, 2), 0)));
    }
    // Bars reach half the height less 6 points: nothing at 12, and 0.5 points at 13, which is one
    // device pixel at scale 2.
    EXPECT_FALSE(whollyTransparent(WaveformTiles::render(levelAnalysis(1000), look(0, 13, 2), 0)));
}

TEST(WaveformTileRender, BarsSitOnTheMiddleLineInWholeDevicePixels) {
    // 40 pt at scale 1: middle 20, reach 14, so a full low band covers rows 6 … 33.
    const QImage image = WaveformTiles::render(levelAnalysis(1000), look(0, 40, 1), 0);
    EXPECT_EQ(qAlpha(image.pixel(10, 5)), 0);
    // The alpha is compared as well, so a blended, half-covered edge row would fail here.
    EXPECT_TRUE(nearColor(image.pixelColor(10, 6), Theme::waveLow));
    EXPECT_TRUE(nearColor(image.pixelColor(10, 33), Theme::waveLow));
    EXPECT_EQ(qAlpha(image.pixel(10, 34)), 0);

    // Half level: half of 14 pixels is 7 (rows 13 … 26).
    const QImage half = WaveformTiles::render(levelAnalysis(1000, 128), look(0, 40, 1), 0);
    EXPECT_EQ(qAlpha(half.pixel(10, 12)), 0);
    EXPECT_NE(qAlpha(half.pixel(10, 13)), 0);
    EXPECT_NE(qAlpha(half.pixel(10, 26)), 0);
    EXPECT_EQ(qAlpha(half.pixel(10, 27)), 0);
}

TEST(WaveformTileRender, HighBandLiesOverMidOverLow) {
    // Rows 6 … 33 low, 10 … 29 mid (round(0.72 × 14) = 10), 14 … 25 high (round(0.45 × 14) = 6).
    const QImage image = WaveformTiles::render(levelAnalysis(1000, 255, true, true), look(0, 40, 1), 0);
    EXPECT_TRUE(nearColor(image.pixelColor(10, 7), Theme::waveLow));
    // Row 20 lies in all three bands, row 12 in low and mid, row 7 in low alone. A band hidden
    // under the one below it would leave two of these colours equal.
    const QColor middle = image.pixelColor(10, 20);
    const QColor belowHigh = image.pixelColor(10, 12);
    EXPECT_NE(middle.rgba(), belowHigh.rgba()) << "the high band is not on top";
    EXPECT_NE(belowHigh.rgba(), image.pixelColor(10, 7).rgba()) << "the mid band is not over the low band";
}

TEST(WaveformTileRender, ColumnsOutsideTheWaveformStayTransparent) {
    // Half a point before the first: the column reads no point at all.
    const QImage justBefore = WaveformTiles::render(levelAnalysis(1000), look(-0.5 / 128), 0);
    EXPECT_TRUE(transparent(justBefore, 0));
    EXPECT_FALSE(transparent(justBefore, 1));

    // Half a second is 64 points, so columns 0 to 63 lie before the waveform and column 64 reads
    // point 0.
    const QImage before = WaveformTiles::render(levelAnalysis(1000), look(-0.5), 0);
    EXPECT_TRUE(transparent(before, 63));
    EXPECT_FALSE(transparent(before, 64));

    // From point 990 ten columns remain.
    const QImage after = WaveformTiles::render(levelAnalysis(1000), look(990.0 / 128), 0);
    EXPECT_FALSE(transparent(after, 9));
    EXPECT_TRUE(transparent(after, 10));

    // Tile 2 starts at point 1024, past the last one, 999.
    EXPECT_TRUE(whollyTransparent(WaveformTiles::render(levelAnalysis(1000), look(0), 2)));
    EXPECT_TRUE(whollyTransparent(WaveformTiles::render(levelAnalysis(0), look(0), 0)));
}

TEST(WaveformTileRender, PhaseAndIndexPlaceTheSameTimeOnTheSameColumns) {
    // Tile 1 starts at point 512; a phase of 63/64 pixel moves it almost a pixel right.
    TrackAnalysis ramp = levelAnalysis(1000);
    // Full and empty points take turns, so a shift by a single column flips what a column shows.
    for (std::size_t i = 0; i < 1000; ++i) ramp.waveform.low[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 255 : 0);
    const QImage tile = WaveformTiles::render(ramp, look(0), 1);
    EXPECT_FALSE(transparent(tile, 0));  // point 512: even, full
    EXPECT_TRUE(transparent(tile, 1));
    WaveformTiles::Look shifted = look(0);
    // Column 1 now stands at 512 + 1 − 63/64, just past point 512, which is full. Without the
    // phase it reads point 513, which is empty.
    shifted.phase = 64 - 1;  // almost a whole pixel: column 1 now reads point 512
    const QImage moved = WaveformTiles::render(ramp, shifted, 1);
    EXPECT_FALSE(transparent(moved, 1));
}

TEST(WaveformTileRender, DimmedTileDiffersOnlyInColour) {
    const TrackAnalysis full = levelAnalysis(1000, 200, true, true);
    WaveformTiles::Look normalLook = look(0, 60, 2);
    WaveformTiles::Look dimmedLook = normalLook;
    dimmedLook.dimmed = true;
    const QImage normal = WaveformTiles::render(full, normalLook, 0);
    const QImage dimmed = WaveformTiles::render(full, dimmedLook, 0);
    ASSERT_EQ(normal.size(), dimmed.size());
    for (int y = 0; y < normal.height(); ++y) {
        // Every row but only each 37th column: all points have the same level, so the columns are
        // alike.
        for (int x = 0; x < normal.width(); x += 37) {
            // Dimming must leave the same pixels empty, so the bars keep their shape.
            ASSERT_EQ(qAlpha(normal.pixel(x, y)) == 0, qAlpha(dimmed.pixel(x, y)) == 0) << x << ", " << y;
            const QColor grey = dimmed.pixelColor(x, y);
            ASSERT_TRUE(std::abs(grey.red() - grey.green()) <= 1 && std::abs(grey.green() - grey.blue()) <= 1) << x << ", " << y;
        }
    }
    // The low band alone (outside the mid band's reach): its luminance at gamma 2.2, times 0.6.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor low = Theme::waveLow;
    const double luminance = 0.2126 * linear(low.redF()) + 0.7152 * linear(low.greenF()) + 0.0722 * linear(low.blueF());
    const double level = 0.6 * std::pow(luminance, 1 / 2.2);
    // 60 pt at scale 2: middle row 60, low half round(2 × 24 × 200/255) = 38, mid half 27.
    EXPECT_TRUE(nearColor(dimmed.pixelColor(5, 60 - 36), QColor::fromRgbF(level, level, level, low.alphaF())));
}

TEST(WaveformTileRender, TheTilesPaintedPartHoldsEveryVisiblePixel) {
    struct Case {
        TrackAnalysis analysis;
        double firstDownbeat;
        const char* what;
    };
    // In the second case the bars fill columns 0 to 9 and rows 13 to 26, so the painted part is 10
    // × 14 pixels. In the last the part must be present but empty.
    const Case cases[] = {{levelAnalysis(1000), 0, "a whole tile of bars"},
                          {levelAnalysis(1000, 128, true, true), 990.0 / 128, "ten columns of half-height bars"},
                          {levelAnalysis(1000), 2000.0 / 128, "beyond the waveform's end"}};
    for (const Case& c : cases) {
        const WaveformTiles::Tile tile = WaveformTiles::renderTile(c.analysis, look(c.firstDownbeat), 0, {});
        ASSERT_TRUE(tile.painted) << c.what;
        QRect visible;
        for (int y = 0; y < tile.image.height(); ++y) {
            for (int x = 0; x < tile.image.width(); ++x) {
                if (qAlpha(tile.image.pixel(x, y)) != 0) visible |= QRect(x, y, 1, 1);
            }
        }
        // Equality asks for the tightest rectangle, not just one that is large enough.
        EXPECT_EQ(*tile.painted, visible) << c.what;
    }
}

TEST(WaveformTileRender, AReusedBitmapGivesTheSameTileAsANewOne) {
    // A tall tile's bars, then a tile with short bars in few columns drawn into its bitmap:
    // the old bars are cleared wherever the new tile does not cover them.
    const WaveformTiles::Look shape = look(0, 40, 2);
    WaveformTiles::Tile old = WaveformTiles::renderTile(levelAnalysis(1000), shape, 0, {});
    // Taken before the tile is moved away, to show below that the new tile was drawn into this
    // very memory.
    const uchar* bitmap = old.image.constBits();
    WaveformTiles::Look other = shape;
    other.firstDownbeat = 990.0 / 64;
    const WaveformTiles::Tile fresh = WaveformTiles::renderTile(levelAnalysis(1000, 60), other, 0, {});
    const WaveformTiles::Tile reused = WaveformTiles::renderTile(levelAnalysis(1000, 60), other, 0, std::move(old));
    EXPECT_EQ(reused.image.constBits(), bitmap);
    // A new tile ends where the waveform does; the wider bitmap holds it, transparent beyond.
    EXPECT_LT(fresh.image.width(), WaveformTiles::tileWidth);
    // The two images differ in width, so they are compared in two steps: the shared part, then the
    // rest of the wider one.
    EXPECT_EQ(reused.image.copy(fresh.image.rect()), fresh.image);
    EXPECT_TRUE(whollyTransparent(reused.image.copy(fresh.image.width(), 0, reused.image.width() - fresh.image.width(),
                                                    reused.image.height())));
    EXPECT_EQ(reused.painted, fresh.painted);
}

// A column that averages thousands of points reads them from the run sums: the same tile.
TEST(WaveformTileRender, RunSumsGiveTheTilesOfThePoints) {
    TrackAnalysis analysis = levelAnalysis(30000, 255, true, true);
    for (std::size_t i = 0; i < analysis.waveform.low.size(); ++i) {
        // The bands repeat after 256, 251 and 97 points, so sums taken from the wrong band or
        // shifted by a point would show.
        analysis.waveform.low[i] = static_cast<std::uint8_t>(i * 7 % 256);
        analysis.waveform.mid[i] = static_cast<std::uint8_t>(i * 13 % 251);
        analysis.waveform.high[i] = static_cast<std::uint8_t>(i % 97);
    }
    // Built after the points are filled in, so both ways of drawing work from the same values.
    const WaveformTiles::Sums sums = WaveformTiles::Sums::of(analysis.waveform);
    // At scale 2 a column spans 64 points for each second per point: from 0.064 of a point at
    // 0.001 to 16000 points at 250.
    for (const double secondsPerPoint : {0.001, 0.5, 3.0, 40.0, 250.0}) {
        WaveformTiles::Look zoomed = look(0.3, 40, 2);
        zoomed.sourceSecondsPerPoint = secondsPerPoint;
        // Tile 1 still holds points at the first two zooms; from 3.0 on it starts past the
        // waveform's end, so empty tiles are compared as well.
        for (const int index : {0, 1}) {
            const WaveformTiles::Tile plain = WaveformTiles::renderTile(analysis, zoomed, index, {});
            const WaveformTiles::Tile summed = WaveformTiles::renderTile(analysis, zoomed, index, {}, &sums);
            EXPECT_EQ(summed.image, plain.image) << secondsPerPoint << " s a point, tile " << index;
            EXPECT_EQ(summed.painted, plain.painted) << secondsPerPoint;
        }
    }
    // The whole track in one column of a zoomed-out view: a tile of one column.
    WaveformTiles::Look far = look(0, 40, 1);
    // One column now spans 128000 points, so all 30000 fall into the first. The cached form is cut
    // to that column, while the plain image keeps the full tile width.
    far.sourceSecondsPerPoint = 1000;
    EXPECT_EQ(WaveformTiles::renderTile(analysis, far, 0, {}, &sums).image.width(), 1);
    EXPECT_EQ(WaveformTiles::render(analysis, far, 0).width(), WaveformTiles::tileWidth);
}
