/*
 * Exercises the question asked before the music stops, with clicks and key presses sent to the
 * panel. The answer tests go through ask, which sets up the answerer first because confirmed
 * returns only with an answer. The layout tests build a Panel directly and call show, which
 * returns at once, and then read geometry and focus that Qt settles on showing.
 */
#include "PanelAnswerer.h"

#include "app/shell/StopConfirmation.h"
#include "app/support/AppTestSupport.h"
#include "app/support/Screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using StopConfirmation::Panel;

// Asks once with `message`, answered by `answer`; none when no panel came up.
std::optional<bool> ask(const PanelAnswerer::Answer& answer,
                        const QString& message = QStringLiteral("Quitting Ravelmint stops the music.")) {
    PanelAnswerer answerer(answer);
    const bool result = StopConfirmation::confirmed(message, QStringLiteral("Quit"));
    // A missing panel could leave a plain false, the same as Cancel. Returning none makes it
    // unequal to both expected answers, so a case cannot pass unasked. Two panels for one question
    // fail the same way.
    if (answerer.shown() != 1) return std::nullopt;
    return result;
}

}  // namespace

TEST(StopConfirmation, OnlyAClickOnTheActionConfirms) {
    struct Case {
        const char* name;
        PanelAnswerer::Answer answer;
        bool confirmed;
    };
    // Return, Enter and Escape go to the panel, Space to the widget that has the focus. As that is
    // Cancel, the key rows expect false, and true is left to the click on the action.
    const Case cases[] = {
        {"Return presses Cancel", [](Panel& p) { QTest::keyClick(&p, Qt::Key_Return); }, false},
        {"Enter presses Cancel", [](Panel& p) { QTest::keyClick(&p, Qt::Key_Enter); }, false},
        {"Escape cancels", [](Panel& p) { QTest::keyClick(&p, Qt::Key_Escape); }, false},
        {"click on Cancel", [](Panel& p) { QTest::mouseClick(p.cancelButton(), Qt::LeftButton); }, false},
        {"click on Quit", [](Panel& p) { QTest::mouseClick(p.actionButton(), Qt::LeftButton); }, true},
        {"Space on the focused button", [](Panel& p) { QTest::keyClick(p.focusWidget(), Qt::Key_Space); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.answer), std::optional(c.confirmed));
    }
}

TEST(StopConfirmation, EachQuestionHasItsOwnPanel) {
    // Set by the answer callback and later only compared with null, as the panel it points to may
    // be gone once confirmed has returned.
    Panel* first = nullptr;
    EXPECT_EQ(ask([&](Panel& p) {
                  first = &p;
                  QTest::mouseClick(p.actionButton(), Qt::LeftButton);
              }),
              std::optional(true));
    // The second panel starts afresh: its answer is its own.
    EXPECT_EQ(ask([](Panel& p) { QTest::keyClick(&p, Qt::Key_Escape); }), std::optional(false));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_NE(first, nullptr);
}

TEST(StopConfirmation, PanelHasNoTitleBarAndCancelIsTheDefault) {
    Panel panel(QStringLiteral("Loading another set stops the music."), QStringLiteral("Load"));
    panel.show();
    EXPECT_TRUE(panel.isModal());
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(panel.width(), 280);
    EXPECT_EQ(panel.actionButton()->text(), QStringLiteral("Load"));
    EXPECT_EQ(panel.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(panel.cancelButton()->isDefault());
    EXPECT_FALSE(panel.actionButton()->isDefault());
    // In Qt an auto-default button takes over Return when it gets the focus, and a button that
    // accepts focus can be reached with Tab and pressed with Space. With both off, neither key
    // reaches the action.
    EXPECT_FALSE(panel.actionButton()->autoDefault());
    EXPECT_EQ(panel.actionButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(panel.focusWidget(), panel.cancelButton());
    // Both buttons share the row: action left, Cancel right, equally wide; 20 points of padding.
    EXPECT_EQ(panel.actionButton()->width(), panel.cancelButton()->width());
    EXPECT_LT(panel.actionButton()->x(), panel.cancelButton()->x());
    EXPECT_EQ(panel.actionButton()->x(), 20);
    // QRect::right is the last column inside the rectangle, x + width - 1. With 20 free columns,
    // 260 to 279, the button ends at column 259.
    EXPECT_EQ(panel.cancelButton()->geometry().right(), 280 - 20 - 1);
    EXPECT_EQ(panel.height() - panel.cancelButton()->geometry().bottom() - 1, 20);
}

TEST(StopConfirmation, LongMessagesWrapCentredWithinTheWidth) {
    const QString longMessage =
        QStringLiteral("Loading another set stops the music, and the set that plays now ends where it is.");
    Panel shortPanel(QStringLiteral("Quitting Ravelmint stops the music."), QStringLiteral("Quit"));
    Panel longPanel(longMessage, QStringLiteral("Load"));
    shortPanel.show();
    longPanel.show();
    auto* label = longPanel.findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(longPanel.width(), 280);
    EXPECT_GT(longPanel.height(), shortPanel.height());
    // Message and buttons are 10 points apart, plus 6 above the buttons.
    auto* shortLabel = shortPanel.findChild<QLabel*>(QStringLiteral("message"));
    // Counts the rows strictly between label and button: a label whose last row is 59 and a button
    // at 76 leave 76 - 59 - 1 = 16.
    EXPECT_EQ(shortPanel.cancelButton()->y() - shortLabel->geometry().bottom() - 1, 16);
}

TEST(StopConfirmation, Screenshot) {
    Panel panel(QStringLiteral("Quitting Ravelmint stops the music."), QStringLiteral("Quit"));
    panel.show();
    EXPECT_TRUE(AppTest::matchesReference(panel.grab().toImage(), QStringLiteral("stop-confirmation")));
}
