#include "CanvasFixture.h"

#include "app/widgets/Theme.h"
#include "platform/Decimal.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace CanvasFixture;

namespace {

// An 800 × 200 canvas at scale 1 with the view starting at set time 0: lane 0 spans y 32 to
// 108, so a lane-0 clip's body spans y 52 to 108.
struct ClipDrawingScene {
    TestCanvas canvas;
    std::vector<TimelineClip> set;

    explicit ClipDrawingScene(std::vector<TimelineClip> clips, double pointsPerSecond, qreal scale = 1) : set(std::move(clips)) {
        canvas.scale = scale;
        canvas.resize(800, 200);
        canvas.setClips(set);
        canvas.userHasNavigated = true;
        canvas.setPointsPerSecond(pointsPerSecond);
        canvas.setOrigin(0);
    }
    QImage image() { return render(canvas); }
};

// One analysed clip of `bars` bars without waveform points, so the body shows only the layer
// under test.
std::vector<TimelineClip> plainAnalysedClip(std::int64_t bars, const std::function<void(TrackAnalysis&)>& change = {}) {
    std::vector<TimelineClip> set = clips({{bars, 0}});
    auto analysed = analysis(bars);
    analysed->waveform = Waveform{};
    if (change) change(*analysed);
    set[0].analysis = analysed;
    return set;
}

// Pixels of a row that are not the clip colour.
int markedPixels(const QImage& image, int y, int from, int to) {
    int count = 0;
    for (int x = from; x < to; ++x) count += near(image.pixel(x, y), Theme::clip) ? 0 : 1;
    return count;
}

}  // namespace

TEST(ClipDrawing, GridLayersAppearWithTheBarWidth) {
    const QColor phrase = over(Qt::white, 0.32, Theme::clip);
    const QColor bar = over(Qt::white, 0.12, Theme::clip);
    const QColor beat = over(Qt::white, 0.05, Theme::clip);
    const struct {
        double barWidth;
        std::int64_t phraseOffset;
        std::vector<std::pair<int, QColor>> probes;  // x, colour in the middle of the body
    } cases[] = {
        {1, 0, {{8, phrase}, {16, phrase}, {4, Theme::clip}, {9, Theme::clip}}},
        {6, 0, {{48, phrase}, {6, bar}, {12, bar}, {9, Theme::clip}}},
        {40, 0, {{320, phrase}, {40, bar}, {10, beat}, {20, beat}, {30, beat}, {50, beat}, {5, Theme::clip}}},
        // Phrase lines fall where bar − offset is a multiple of 8, −8 included.
        {6, 10, {{12, phrase}, {60, phrase}, {108, phrase}, {48, bar}, {6, bar}}},
    };
    for (const auto& c : cases) {
        ClipDrawingScene scene(plainAnalysedClip(64, [&](TrackAnalysis& a) { a.grid.phraseOffsetBars = c.phraseOffset; }), c.barWidth / 2);
        const QImage image = scene.image();
        for (const auto& [x, color] : c.probes) EXPECT_TRUE(near(image.pixel(x, 80), color)) << c.barWidth << " at " << x;
    }
    // Below 6 points per phrase there is no grid at all.
    ClipDrawingScene scene(plainAnalysedClip(64), 0.35);
    EXPECT_EQ(markedPixels(scene.image(), 80, 2, 40), 0);
}

TEST(ClipDrawing, KicksMarkBarsFromHalfPresenceInsideTheCueRange) {
    const QColor kick = over(Theme::kick, Theme::kick.alphaF(), Qt::black);
    const auto marks = [&](double barWidth, std::int64_t cueIn, std::int64_t cueOut, const std::vector<float>& presence) {
        std::vector<TimelineClip> set = clips({{16, 0}});
        set[0].placed.cueInBar = cueIn;
        set[0].placed.cueOutBar = cueOut;
        auto analysed = analysis(16);
        analysed->kickPresence = presence;
        ClipDrawingScene scene(set, barWidth / 2);
        QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        scene.canvas.drawKicks(painter, *analysed, set[0], QRectF(0, 0, 400, 40));
        painter.end();
        std::string row;  // one character per point of row y 37 (body bottom − 3)
        for (int x = 0; x < 40; ++x) row += near(image.pixel(x, 37), kick) ? '#' : '.';
        // 3 points high, from the body's bottom − 4.
        EXPECT_TRUE(near(image.pixel(1, 35), Qt::black));
        EXPECT_TRUE(near(image.pixel(1, 36), kick));
        EXPECT_TRUE(near(image.pixel(1, 39), Qt::black));
        return row;
    };
    // 0.5 is marked, 0.49 is not; 9 points wide at 10 points per bar, 3 at 3.
    const auto row = [](std::initializer_list<std::pair<int, char>> runs) {
        std::string result;
        for (const auto& [length, mark] : runs) result += std::string(static_cast<std::size_t>(length), mark);
        return result;
    };
    EXPECT_EQ(marks(10, 0, 16, {0.5f, 0.49f, 1, 0}), row({{9, '#'}, {11, '.'}, {9, '#'}, {11, '.'}}));
    EXPECT_EQ(marks(3, 0, 16, {1, 0, 1, 1, 0.49f}), row({{3, '#'}, {3, '.'}, {6, '#'}, {28, '.'}}));
    // Only cueIn ≤ bar < cueOut: with cue in 2 and cue out 4, bars 2 and 3 from x 0.
    EXPECT_EQ(marks(10, 2, 4, std::vector<float>(16, 1)), row({{9, '#'}, {1, '.'}, {9, '#'}, {21, '.'}}));
    // Bars narrower than a point (a zoomed-out large set): the marks of neighbouring bars
    // overlap and make one even run in the kick colour, not one darkened where they overlap.
    EXPECT_EQ(marks(0.5, 0, 16, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1}), row({{4, '#'}, {2, '.'}, {2, '#'}, {32, '.'}}));
}

TEST(ClipDrawing, OutlineShowsSelectionOrTheLanesDeck) {
    // Lane 1's clip starts at bar 24 = x 96; at scale 2 device column 191 lies just outside.
    for (const bool selected : {false, true}) {
        ClipDrawingScene scene(clips({{32, 0}, {32, 8}}), 2, 2);
        if (selected) scene.canvas.setSelectedIDs({scene.set[1].id()});
        const QImage image = scene.image();
        const int y = 2 * 164;
        if (selected) {
            EXPECT_TRUE(near(image.pixel(190, y), Theme::selection));  // 2 points: device 190 to 193
            EXPECT_TRUE(near(image.pixel(191, y), Theme::selection));
        } else {
            EXPECT_TRUE(near(image.pixel(191, y), over(Theme::deckColors[1], 0.5, Theme::lane)));  // 1 point: 191, 192
            EXPECT_TRUE(near(image.pixel(190, y), Theme::lane));
        }
    }
}

TEST(ClipDrawing, StatusTextOnlyWhenTheBodyIsMoreThan8PointsWiderThanIt) {
    const QFontMetricsF metrics(Theme::font(11));
    const struct {
        std::optional<QString> failure;
        QString text;
    } cases[] = {{std::nullopt, QStringLiteral("Analyzing…")}, {QStringLiteral("unreadable"), QStringLiteral("Error: unreadable")}};
    for (const auto& c : cases) {
        for (const qreal extra : {8.0, 9.0}) {
            std::vector<TimelineClip> set = clips({{32, 0}});
            set[0].failure = c.failure;
            const qreal width = metrics.horizontalAdvance(c.text) + extra;
            ClipDrawingScene scene(set, width / 64);
            const QImage image = scene.image();
            int text = 0;
            int red = 0;
            for (int y = 60; y < 100; ++y) {
                for (int x = 3; x < static_cast<int>(width) - 3; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    text += near(pixel.rgb(), Theme::clip) ? 0 : 1;
                    red += pixel.red() > pixel.green() + 60 ? 1 : 0;
                }
            }
            EXPECT_EQ(text > 0, extra > 8) << c.text.toStdString() << " " << extra;
            EXPECT_EQ(red > 0, extra > 8 && c.failure.has_value()) << c.text.toStdString() << " " << extra;
        }
    }
}

TEST(ClipDrawing, SectionsAreShadedAndLabelledFrom64Points) {
    for (const double barWidth : {7.875, 8.0}) {  // the 8-bar section is 63 or 64 points wide
        ClipDrawingScene scene(plainAnalysedClip(32, [](TrackAnalysis& a) { a.sections = {Section{Phase::drop, 0, 8}}; }), barWidth / 2);
        const QImage image = scene.image();
        const QColor fill = over(Theme::color(Phase::drop), 0.16, Theme::clip);
        EXPECT_TRUE(near(image.pixel(30, 100), fill));
        int label = 0;
        for (int y = 54; y < 66; ++y) {
            for (int x = 4; x < 60; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                label += std::abs(pixel.red() - fill.red()) + std::abs(pixel.green() - fill.green()) > 80 ? 1 : 0;
            }
        }
        EXPECT_EQ(label > 0, barWidth >= 8) << barWidth;
    }
}

TEST(ClipDrawing, UnheardPartsShowTheDimmedTrackOutsideTheCueRange) {
    std::vector<TimelineClip> set = clips({{32, 0}});
    set[0].placed.cueInBar = 16;
    set[0].placed.cueOutBar = 48;
    set[0].placed.barCount = 64;
    set[0].analysis = analysis(64);
    ClipDrawingScene scene(set, 2);  // 4 points per bar
    scene.canvas.setOrigin(-100);  // the clip starts at x 200, the track 16 bars (64 points) before
    const QImage image = scene.image();
    const int waveformMiddle = 84;  // body 52 … 108 without its top 8 points
    EXPECT_FALSE(near(image.pixel(150, waveformMiddle), Theme::lane));
    EXPECT_TRUE(near(image.pixel(130, waveformMiddle), Theme::lane));
    // Dimmed: grey, where the clip's own waveform has colour.
    const QColor dimmed = image.pixelColor(150, waveformMiddle);
    EXPECT_LE(std::abs(dimmed.red() - dimmed.blue()), 2);
    const QColor heard = image.pixelColor(230, waveformMiddle);
    EXPECT_GT(std::abs(heard.red() - heard.blue()), 10);
    // After the cue out: 16 bars right of the clip's end at x 328.
    EXPECT_FALSE(near(image.pixel(340, waveformMiddle), Theme::lane));
    EXPECT_TRUE(near(image.pixel(400, waveformMiddle), Theme::lane));
}

TEST(ClipDrawing, WholePixelScrollsReuseTilesAndCurvesZoomChangesMakeNew) {
    std::vector<TimelineClip> set = clips({{32, 0}, {32, 8}});
    set[0].analysis = analysis(32);
    set[1].analysis = analysis(32);
    set[1].placed.bassSwapBar = 4;
    set[0].next = set[1].placed;
    ClipDrawingScene scene(set, 3);  // 6 points per bar: the 8-bar transition has curves
    scene.image();
    const auto looks = [&] {
        std::set<std::pair<std::string, int>> result;
        for (const auto& [key, tile] : scene.canvas.waveformTiles.tiles) {
            if (tile.lastUsed == scene.canvas.waveformTiles.frame) {
                result.insert({key.look.track.text() + std::to_string(key.look.phase) + Decimal::shortest(key.look.sourceSecondsPerPoint),
                               key.index});
            }
        }
        return result;
    };
    const auto curves = [&] {
        std::vector<std::pair<const MixGains*, double>> result;
        for (const auto& [fade, curve] : scene.canvas.fadeCurves) result.push_back({curve.gains.data(), curve.barWidth});
        return result;
    };
    const auto before = looks();
    const std::size_t tiles = scene.canvas.waveformTiles.tiles.size();
    const auto curvesBefore = curves();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(curvesBefore.size(), 2u);

    scene.canvas.setOrigin(scene.canvas.origin() + 1);  // 3 points at scale 1
    scene.image();
    EXPECT_EQ(scene.canvas.waveformTiles.tiles.size(), tiles);
    EXPECT_EQ(curves(), curvesBefore);

    scene.canvas.setPointsPerSecond(3.5);
    scene.canvas.invalidate();
    scene.image();
    for (const auto& look : looks()) EXPECT_EQ(before.count(look), 0u);
    const auto curvesAfter = curves();
    ASSERT_EQ(curvesAfter.size(), 2u);
    for (const auto& [data, barWidth] : curvesAfter) EXPECT_EQ(barWidth, 7);
}
