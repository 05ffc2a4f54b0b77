#include "app/widgets/Theme.h"
#include "app/support/Contrast.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Components as 8-bit values, rounded: what a painted pixel gets.
std::string bytes(const QColor& color) {
    return color.name(QColor::HexArgb).toUpper().toStdString();
}

::testing::AssertionResult hasComponents(const QColor& color, float red, float green, float blue, float alpha = 1) {
    const float tolerance = 1.0f / 65535.0f;
    if (std::abs(color.redF() - red) <= tolerance && std::abs(color.greenF() - green) <= tolerance &&
        std::abs(color.blueF() - blue) <= tolerance && std::abs(color.alphaF() - alpha) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << color.redF() << ", " << color.greenF() << ", " << color.blueF() << ", "
                                         << color.alphaF();
}

}  // namespace

TEST(Theme, CamelotKeysUseTheirTables) {
    const struct {
        std::int64_t number;
        CamelotKey::Mode mode;
        const char* argb;
    } cases[] = {
        {8, CamelotKey::Mode::minor, "#FFF2ABE4"}, {12, CamelotKey::Mode::major, "#FF00EBEB"},
        {1, CamelotKey::Mode::minor, "#FF56F1DA"}, {1, CamelotKey::Mode::major, "#FF01EDCA"},
        {12, CamelotKey::Mode::minor, "#FF55F0F0"}, {5, CamelotKey::Mode::major, "#FFFFA07C"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes(Theme::color(CamelotKey{c.number, c.mode})), c.argb) << c.number;
}

TEST(Theme, DamagedKeyNumbersWrapRoundTheWheel) {
    // A stored key read from a damaged file may hold any number; it must never index past the
    // tables.
    EXPECT_EQ(Theme::color(CamelotKey{20, CamelotKey::Mode::minor}), Theme::color(CamelotKey{8, CamelotKey::Mode::minor}));
    EXPECT_EQ(Theme::color(CamelotKey{0, CamelotKey::Mode::major}), Theme::color(CamelotKey{12, CamelotKey::Mode::major}));
    EXPECT_EQ(Theme::color(CamelotKey{-13, CamelotKey::Mode::major}), Theme::color(CamelotKey{11, CamelotKey::Mode::major}));
}

TEST(Theme, PhasesAndExactComponents) {
    EXPECT_TRUE(hasComponents(Theme::color(Phase::drop), 0.91f, 0.27f, 0.37f));
    EXPECT_TRUE(hasComponents(Theme::color(Phase::groove), 0.17f, 0.70f, 0.64f));
    EXPECT_TRUE(hasComponents(Theme::background, 0.075f, 0.082f, 0.098f));
    EXPECT_TRUE(hasComponents(Theme::waveMid, 0.95f, 0.31f, 0.6f, 0.88f));
    EXPECT_TRUE(hasComponents(Theme::text, 0.92f, 0.92f, 0.92f));
    EXPECT_TRUE(hasComponents(Theme::swapOutline, 0, 0, 0, 0.6f));
    EXPECT_TRUE(hasComponents(Theme::hairline, 1, 1, 1, 0.08f));
    EXPECT_TRUE(hasComponents(Theme::deckColors[1], 1, 0.33f, 0.45f));
}

// The deck colours are read as text: the deck's state line on the deck panel, the off-air
// badge's letter on the window, and the window-coloured letter on an on-air badge (16-point
// extra bold, large text).
TEST(Theme, DeckColoursReadOnWhatTheyAreDrawnOn) {
    for (std::size_t lane : {0u, 1u}) {
        SCOPED_TRACE(lane);
        for (const std::array<QColor, 2>* colors : {&Theme::deckColors, &Theme::decks}) {
            const QColor& deck = (*colors)[lane];
            EXPECT_GE(AppTest::contrast(deck, Theme::panel), AppTest::textContrast);
            EXPECT_GE(AppTest::contrast(deck, Theme::window), AppTest::textContrast);
            EXPECT_GE(AppTest::contrast(Theme::window, deck), AppTest::largeTextContrast);
        }
    }
}
