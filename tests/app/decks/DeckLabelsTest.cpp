/*
 * Pins how the small deck labels look: energy colours and chips, the energy curve, the deck badge
 * and the phase chip. Most painting checks draw a widget into a transparent image and read single
 * pixels back, so their coordinates hold only for the widget sizes used next to them. The curve's
 * geometry is checked as plain data from EnergyCurve::bars, and one case then checks that the
 * widget paints it. Chip and curve pixels are compared with energyColor, whose own ends and middle
 * are tied to literal HSV values in the first test.
 */
#include "app/decks/DeckBadge.h"
#include "app/decks/EnergyChip.h"
#include "app/decks/EnergyCurve.h"
#include "app/decks/EnergyScale.h"
#include "app/decks/PhaseChip.h"
#include "app/support/ColorNear.h"
#include "app/widgets/Theme.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Empty render flags leave out Qt's defaults, so neither the window background nor child widgets
// are drawn. A pixel the widget does not paint itself therefore keeps alpha 0, which the "nothing
// here" checks rely on.
QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill unpainted pixels would be
    // random.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

using Energies = std::vector<std::optional<std::int64_t>>;

}  // namespace

TEST(EnergyScale, RunsFromPaleCyanToPinkAndClampsOutsideIt) {
    const QColor calm = QColor::fromHsvF(0.5f, 0.35f, 0.96f);
    const QColor intense = QColor::fromHsvF(0.89f, 0.75f, 0.96f);
    EXPECT_TRUE(AppTest::near(energyColor(1), calm));
    EXPECT_TRUE(AppTest::near(energyColor(10), intense));
    EXPECT_EQ(energyColor(0), energyColor(1));
    EXPECT_EQ(energyColor(-3), energyColor(1));
    EXPECT_EQ(energyColor(12), energyColor(10));
    // Energy 4 lies (4 - 1) / 9 = 1/3 along the scale: hue 0.5 + 0.39 / 3 = 0.63, saturation 0.35
    // + 0.4 / 3, value unchanged.
    EXPECT_TRUE(AppTest::near(energyColor(4), QColor::fromHsvF(0.63f, 0.35f + 0.4f / 3, 0.96f)));
}

TEST(EnergyChips, ShowTheNumberOnItsColourAndKeepTheirSizeWithoutOne) {
    for (const std::optional<std::int64_t>& energy : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{7}}) {
        EnergyChip chip(energy);
        EXPECT_EQ(chip.size(), QSize(24, 18));
    }
    EnergyChip empty;
    const QImage nothing = rendered(empty);
    // Row 9 is the middle of the 18-point height, where a fill or a digit would show.
    for (int x = 0; x < 24; ++x) ASSERT_EQ(qAlpha(nothing.pixel(x, 9)), 0);

    struct Case {
        std::int64_t energy, level;
    };
    for (const Case& c : {Case{-3, 1}, Case{0, 1}, Case{7, 7}, Case{12, 10}}) {
        EnergyChip chip(c.energy);
        const QImage image = rendered(chip);
        // x = 2 lies in the fill, left of the span searched for text below.
        EXPECT_TRUE(AppTest::near(image.pixelColor(2, 9), energyColor(c.level))) << c.energy;
        bool hasText = false;
        // Glyph pixels vary with the font, so one pixel in the middle that differs clearly from
        // the fill is enough.
        for (int x = 6; x < 18; ++x) hasText = hasText || !AppTest::near(image.pixelColor(x, 9), energyColor(c.level), 30);
        EXPECT_TRUE(hasText) << c.energy;
    }
}

TEST(EnergyCurves, ShareTracksAmongAtMostFortyEightColumns) {
    const QSizeF size(240, 24);
    Energies hundred(100, 5);
    const auto bars = EnergyCurve::bars(hundred, 0, size);
    ASSERT_EQ(bars.size(), 48u);
    // 240 points over 48 columns give 5 each, of which the last point is a gap.
    EXPECT_DOUBLE_EQ(bars[0].rect.width(), 5.0 - 1);
    EXPECT_DOUBLE_EQ(bars[47].rect.left(), 47 * 5.0);

    // Column 0 covers tracks 0 and 1, column 47 tracks 97 to 99.
    Energies marked(100, std::nullopt);
    // Track 0 has no energy and is left out of the mean, so column 0 stays at 9 instead of being
    // pulled down. Columns without a single energy yield no bar, so an index into the result is
    // not a column number.
    marked[1] = 9;
    marked[97] = 2;
    marked[99] = 3;
    const auto sparse = EnergyCurve::bars(marked, 0, size);
    ASSERT_EQ(sparse.size(), 2u);
    EXPECT_EQ(sparse[0].level, 9);
    EXPECT_DOUBLE_EQ(sparse[0].rect.left(), 0);
    EXPECT_EQ(sparse[1].level, 3);  // 2.5 rounds away from zero
    EXPECT_DOUBLE_EQ(sparse[1].rect.left(), 47 * 5.0);

    const auto ten = EnergyCurve::bars(Energies(10, 4), 0, size);
    ASSERT_EQ(ten.size(), 10u);
    // Below 48 tracks each one has its own column: 240 / 10 = 24 points, so the fourth starts at 3
    // * 24 = 72.
    EXPECT_DOUBLE_EQ(ten[3].rect.left(), 72);
    EXPECT_TRUE(EnergyCurve::bars({}, 0, size).empty());
}

TEST(EnergyCurves, LevelIsTheRoundedMeanAndSetsTheHeight) {
    const QSizeF size(48, 24);
    struct Case {
        Energies column;
        std::int64_t level;
    };
    // 96 tracks in 48 columns: two tracks to a column.
    for (const Case& c : {Case{{5, 6}, 6}, Case{{6, 7}, 7}, Case{{1, std::nullopt}, 1}, Case{{0, -4}, 1}, Case{{15, 11}, 10}}) {
        // The other 47 columns stay empty, so the only bar returned belongs to the pair under
        // test.
        Energies energies(96, std::nullopt);
        energies[0] = c.column[0];
        energies[1] = c.column[1];
        const auto bars = EnergyCurve::bars(energies, 0, size);
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(bars[0].level, c.level);
        // The height is level + 2 twelfths of the curve: level 1 gives 6 of 24 points, so the
        // lowest bar stays visible, and level 10 fills all 24.
        const double height = 24.0 * static_cast<double>(c.level + 2) / 12;
        EXPECT_DOUBLE_EQ(bars[0].rect.height(), height);
        EXPECT_DOUBLE_EQ(bars[0].rect.bottom(), 24);
    }
}

TEST(EnergyCurves, OnlyWhollyPlayedColumnsAreAtFullStrength) {
    const QSizeF size(240, 24);
    const Energies energies(100, 5);
    // The second argument is the number of tracks played from the start: 0 dims every bar, 100
    // dims none.
    for (const auto& bar : EnergyCurve::bars(energies, 0, size)) EXPECT_DOUBLE_EQ(bar.opacity, 0.45);
    for (const auto& bar : EnergyCurve::bars(energies, 100, size)) EXPECT_DOUBLE_EQ(bar.opacity, 1);
    // Column 0 covers tracks 0 and 1: one played track leaves it dimmed.
    EXPECT_DOUBLE_EQ(EnergyCurve::bars(energies, 1, size)[0].opacity, 0.45);
    EXPECT_DOUBLE_EQ(EnergyCurve::bars(energies, 2, size)[0].opacity, 1);
}

TEST(EnergyCurves, DrawsItsBarsOnTheBottomEdge) {
    EnergyCurve curve;
    curve.resize(240, 24);
    // Three tracks over 240 points make columns of 80: a played 10, an empty one, and an unplayed
    // 1 that starts at x = 160 and covers only the bottom 6 points.
    curve.setEnergies(Energies{10, std::nullopt, 1}, 1);
    const QImage image = rendered(curve);
    EXPECT_TRUE(AppTest::near(image.pixelColor(40, 12), energyColor(10)));
    EXPECT_EQ(qAlpha(image.pixel(120, 20)), 0);
    EXPECT_EQ(qAlpha(image.pixel(200, 10)), 0);  // level 1 is a quarter of the height
    EXPECT_NEAR(qAlpha(image.pixel(200, 22)), qRound(255 * 0.45), 2);
    EXPECT_EQ(qAlpha(image.pixel(79, 12)), 0);  // the 1-point gap on a column's right
}

TEST(DeckBadges, NameTheDeckFilledOnAirOutlinedOffAir) {
    for (int lane : {0, 1}) {
        const QColor deck = Theme::decks[static_cast<std::size_t>(lane)];
        DeckBadge onAir(lane, true);
        DeckBadge offAir(lane, false);
        EXPECT_EQ(onAir.size(), QSize(34, 34));
        EXPECT_EQ(offAir.size(), QSize(34, 34));
        EXPECT_EQ(onAir.label(), lane == 0 ? QStringLiteral("A") : QStringLiteral("B"));
        const QImage filled = rendered(onAir);
        const QImage outlined = rendered(offAir);
        EXPECT_TRUE(AppTest::near(filled.pixelColor(4, 17), deck));
        // The outline is probed at x = 1 and the inside at x = 4, both at mid-height and left of
        // the centred letter. The corner pixel stays clear in the off-air badge.
        EXPECT_TRUE(AppTest::near(outlined.pixelColor(1, 17), deck)) << "no border inside the edge";
        EXPECT_EQ(qAlpha(outlined.pixel(4, 17)), 0) << "off air the badge is not filled";
        EXPECT_EQ(qAlpha(outlined.pixel(0, 0)), 0);
    }
    // Lane 3 also reads B, so the label does not depend on the lane being 0 or 1.
    EXPECT_EQ(DeckBadge(3, false).label(), QStringLiteral("B"));
}

TEST(PhaseChips, ReadNumberAndCapitalNameEighteenPointsHigh) {
    PhaseChip drop(Phase::drop);
    EXPECT_EQ(drop.number(), QStringLiteral("4"));
    EXPECT_EQ(drop.name(), QStringLiteral("DROP"));
    EXPECT_EQ(drop.height(), 18);
    PhaseChip outro(Phase::outro);
    EXPECT_EQ(outro.number(), QStringLiteral("6"));
    EXPECT_EQ(outro.name(), QStringLiteral("OUTRO"));
    PhaseChip breakdown(Phase::breakdown);
    EXPECT_EQ(breakdown.height(), 18);
    EXPECT_GT(breakdown.width(), drop.width());

    const QImage image = rendered(drop);
    QColor fill = Theme::color(Phase::drop);
    fill.setAlphaF(0.22f);
    // Alpha 0.22 is stored as 56 of 255. Reading a premultiplied pixel back divides by that, so a
    // rounding error of half a step grows to about 2.3, hence the tolerance of 3.
    EXPECT_TRUE(AppTest::near(image.pixelColor(2, 9), fill, 3));
}

TEST(PhaseChips, TextIsWhiteAQuarterOfTheWayToThePhaseInOklab) {
    // Mixing in OKLab keeps the ends and differs from a plain sRGB mix.
    EXPECT_TRUE(AppTest::near(PhaseChip::mixedInOklab(Qt::white, Qt::red, 0), Qt::white, 1));
    EXPECT_TRUE(AppTest::near(PhaseChip::mixedInOklab(Qt::white, Qt::red, 1), Qt::red, 1));
    // White to pure blue a quarter of the way, worked out by hand in OKLab.
    const QColor quarter = PhaseChip::mixedInOklab(Qt::white, Qt::blue, 0.25);
    // Blue is 255 at both ends and has to stay near it, while red moves down from 255 towards 0.
    EXPECT_GT(quarter.blue(), 250);
    EXPECT_LT(quarter.red(), 215);
    EXPECT_GT(quarter.red(), 170);
    PhaseChip chip(Phase::groove);
    EXPECT_EQ(chip.textColor(), PhaseChip::mixedInOklab(Qt::white, Theme::color(Phase::groove), 0.25));
}
