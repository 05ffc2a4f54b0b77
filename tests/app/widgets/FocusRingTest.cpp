// The ring that shows which button of the application's own drawing has the keyboard focus
// (`FocusRing`, installed with the accessible interfaces by the shared test main).
#include "app/widgets/FocusRing.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

TEST(FocusRing, FollowsTheFocusOntoButtonsThatDrawThemselvesOnly) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // One button that paints itself and two standard Qt widgets, so that the ring's choice can be
    // seen from both sides.
    auto* own = new IconButton(QStringLiteral("Fit"), QStringLiteral("plus"), Theme::secondaryText, 24, [] {});
    auto* push = new QPushButton(QStringLiteral("Close"));
    auto* field = new QLineEdit;
    for (QWidget* each : std::initializer_list<QWidget*>{own, push, field}) layout->addWidget(each);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_TRUE(FocusRing::drawsFor(own));
    EXPECT_FALSE(FocusRing::drawsFor(push)) << "Qt's buttons draw their own focus";
    EXPECT_FALSE(FocusRing::drawsFor(field));
    EXPECT_FALSE(FocusRing::drawsFor(nullptr));

    // Looks the ring up afresh each time and counts only a visible frame, since a hidden
    // `QFocusFrame` may remain among the window's children.
    const auto shownRing = [&]() -> QFocusFrame* {
        for (QFocusFrame* frame : window.findChildren<QFocusFrame*>())
            if (frame->isVisible()) return frame;
        return nullptr;
    };
    own->setFocus(Qt::TabFocusReason);
    ASSERT_NE(shownRing(), nullptr);
    // `geometry()` is relative to the parent, so this comparison holds only while ring and button
    // share one.
    EXPECT_TRUE(shownRing()->geometry().contains(own->geometry())) << "around the button";
    push->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(shownRing(), nullptr);
    // The focus returns to the own button first; otherwise the ring would already be hidden and
    // the check on the line edit would prove nothing.
    own->setFocus(Qt::TabFocusReason);
    field->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(shownRing(), nullptr);
}
