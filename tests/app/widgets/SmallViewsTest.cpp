/*
 * Checks the small painted widgets by their layout, their pixels and their reaction to events. The
 * key chips are placed in a real row to see how much room they take with and without a key. The
 * icon button is rendered to an image and sampled at fixed points, so those points depend on the
 * widget sizes asserted beside them.
 */
#include "app/widgets/IconButton.h"
#include "app/widgets/KeyChip.h"
#include "app/widgets/Theme.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const CamelotKey eightA{8, CamelotKey::Mode::minor};

// The x of `after` in a row of a 40-point label, `chip` and another label.
int xAfterChip(QWidget* chip) {
    // The row takes ownership of `chip` through the layout and deletes it on return, so callers
    // pass a new one each time.
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* before = new QLabel(QStringLiteral("x"));
    before->setFixedWidth(40);
    auto* after = new QLabel(QStringLiteral("y"));
    after->setFixedWidth(40);
    layout->addWidget(before);
    layout->addWidget(chip);
    layout->addWidget(after);
    // The stretch takes up the spare width of the 300-point row, so the labels and the chip stay
    // packed to the left.
    layout->addStretch();
    row.resize(300, 30);
    row.show();
    // Forces the layout now, so that the position is final without running the event loop.
    layout->activate();
    return after->x();
}

}  // namespace

// With a 36-point chip the last label starts at 40 + 4 + 36 + 4 = 84. A keyless small chip is
// hidden, and a hidden widget loses its spacing too, which leaves 40 + 4 = 44.
TEST(KeyChips, KeylessKeyChipKeepsItsSpaceKeylessSmallChipTakesNone) {
    KeyChip keyless;
    EXPECT_EQ(keyless.size(), QSize(36, 18));
    EXPECT_EQ(xAfterChip(new KeyChip()), 40 + 4 + 36 + 4);
    EXPECT_EQ(xAfterChip(new KeyChip(eightA)), 40 + 4 + 36 + 4);
    EXPECT_EQ(xAfterChip(new SmallKeyChip()), 40 + 4);
    EXPECT_EQ(xAfterChip(new SmallKeyChip(eightA)), 40 + 4 + 26 + 4);
}

TEST(KeyChips, SmallChipShowsAgainWhenItGetsAKey) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* chip = new SmallKeyChip();
    layout->addWidget(chip);
    row.show();
    // The row is shown but the chip is not: without a key it must hide itself even when its parent
    // appears.
    EXPECT_FALSE(chip->isVisible());
    chip->setKey(eightA);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_EQ(chip->size(), QSize(26, 14));
    chip->setKey(std::nullopt);
    EXPECT_FALSE(chip->isVisible());
}

TEST(KeyChips, ChipIsFilledWithTheKeyColour) {
    KeyChip chip(eightA);
    const QImage image = chip.grab().toImage();
    // Left of the text, inside the rounded corners.
    EXPECT_EQ(QColor(image.pixel(4, 9)).name(), Theme::color(eightA).name());
    KeyChip keyless;
    // A transparent image and empty render flags leave out the widget's background, so any alpha
    // found in the middle would have been painted by the chip.
    QImage empty(36, 18, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    keyless.render(&empty, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(qAlpha(empty.pixel(18, 9)), 0);
}

TEST(IconButton, TintsItsSymbolAndGreysItWhenDisabled) {
    int clicks = 0;
    IconButton button(QStringLiteral("Preview Track"), QStringLiteral("play.fill"), Theme::monitor, 28, [&] { ++clicks; });
    EXPECT_EQ(button.size(), QSize(28, 28));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Preview Track"));
    EXPECT_EQ(button.foreground(), Theme::monitor);

    QImage image = button.grab().toImage();
    // In the 28-point button, (2, 14) lies at the left edge beside the symbol and shows the field,
    // while (14, 14) is the centre and falls on the symbol.
    EXPECT_EQ(QColor(image.pixel(2, 14)).name(), Theme::field.name());
    EXPECT_EQ(QColor(image.pixel(14, 14)).name(), Theme::monitor.name());

    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(14, 14));
    EXPECT_EQ(clicks, 1);
    // The rounded corner is outside the hit shape.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(clicks, 1);

    button.setEnabled(false);
    EXPECT_EQ(button.foreground(), Theme::tertiaryText);
    image = button.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(14, 14)).name(), Theme::tertiaryText.name());
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(14, 14));
    EXPECT_EQ(clicks, 1);
}

TEST(IconButton, HoverLightensTheField) {
    IconButton button(QStringLiteral("Preview Transition"), QStringLiteral("headphones"), Theme::monitor, 28, [] {});
    button.show();
    // Enter and leave events are sent directly, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(14, 14), QPointF(14, 14), QPointF(14, 14));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.hovering());
    EXPECT_EQ(QColor(button.grab().toImage().pixel(2, 14)).name(), Theme::controlHover.name());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.hovering());
    EXPECT_EQ(QColor(button.grab().toImage().pixel(2, 14)).name(), Theme::field.name());
}
