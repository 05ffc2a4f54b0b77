// Shift+F10 asks for a context menu where the Menu key does (`ContextMenuKey`, installed with the
// accessible interfaces by the shared test main).
#include "app/widgets/ContextMenuKey.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

namespace {

// A control that records the context-menu requests it gets, or leaves them to its parent.
struct MenuSink : QWidget {
    std::vector<QContextMenuEvent::Reason> requests;
    bool takesRequests = true;
    bool takesShiftF10 = false;

    explicit MenuSink(QWidget* parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (!takesRequests) {
            event->ignore();
            return;
        }
        requests.push_back(event->reason());
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (takesShiftF10 && ContextMenuKey::isContextMenuKey(*event)) return;
        event->ignore();
    }
};

}  // namespace

TEST(ContextMenuKey, ShiftF10AsksTheFocusedControlForItsMenuAsTheMenuKeyDoes) {
    MenuSink window;
    auto* control = new MenuSink(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(control);
    window.resize(200, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    control->setFocus();

    QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(control->requests, std::vector<QContextMenuEvent::Reason>{QContextMenuEvent::Keyboard});

    // A control without a menu leaves the request to what holds it, as with the Menu key.
    control->takesRequests = false;
    QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(window.requests, std::vector<QContextMenuEvent::Reason>{QContextMenuEvent::Keyboard});

    // Other keys ask nothing, and a control that uses Shift+F10 itself keeps it.
    control->takesRequests = true;
    control->requests.clear();
    QTest::keyClick(control, Qt::Key_F10);
    QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier);
    control->takesShiftF10 = true;
    QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(control->requests.empty());
    EXPECT_EQ(window.requests.size(), 1u);
}
