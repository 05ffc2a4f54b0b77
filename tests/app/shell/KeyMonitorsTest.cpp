/*
 * Pins down which key presses a window's key monitors take and which go on to the focused widget
 * or a menu shortcut. A test installs monitors whose actions bump a local counter, shows and
 * activates the window, focuses one child and sends it keys. The counters then tell what the
 * monitors took, and the sink's recorded keys or the field's text tell what got through.
 */
#include "KeyEvents.h"

#include "app/shell/KeyMonitors.h"
#include "app/shortcuts/Shortcut.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A window with a line edit and a plain focusable widget that records the keys it gets.
struct KeyWindow : QWidget {
    QLineEdit* edit = new QLineEdit(this);
    KeySink* sink = new KeySink(this);
    // Declared last, so it is destroyed first, before the QWidget base deletes the edit and the
    // sink it owns as children.
    KeyMonitors monitors{this};

    KeyWindow() {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        layout->addWidget(sink);
        resize(300, 200);
    }

    // A child gets keyboard focus only in an active window, so call this before setFocus. A failed
    // activation is reported but does not end the test.
    void showActive() {
        show();
        QApplication::setActiveWindow(this);
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
    }
};

KeyMonitor monitor(std::uint16_t code, std::uint64_t flags, bool repeats, int& runs) {
    KeyMonitor made;
    made.keyCode = code;
    made.modifiers = flags;
    made.repeats = repeats;
    // Holds the counter by reference, so the counter must still exist whenever a key is sent to
    // the window.
    made.action = [&runs] { ++runs; };
    return made;
}

}  // namespace

TEST(KeyMonitorsTest, AnEditedTextFieldGetsTheKeyAndNothingRuns) {
    KeyWindow window;
    int runs = 0;
    window.monitors.setMonitors({monitor(Shortcut::spaceCode, 0, false, runs)});
    window.showActive();
    window.edit->setFocus();
    QTest::keyClick(window.edit, Qt::Key_Space);
    QTest::keyClicks(window.edit, QStringLiteral("a"));
    EXPECT_EQ(window.edit->text(), QStringLiteral(" a"));
    EXPECT_EQ(runs, 0);

    // The field keeps the focus and the key stays the same; only the editing state changes, and
    // that hands Space to the monitor.
    window.edit->setReadOnly(true);
    QTest::keyClick(window.edit, Qt::Key_Space);
    EXPECT_EQ(runs, 1) << "a read-only field is not being edited";
}

TEST(KeyMonitorsTest, RepeatsRunOnlyRepeatingMonitorsAndAreSwallowedOtherwise) {
    KeyWindow window;
    int moves = 0;
    int toggles = 0;
    window.monitors.setMonitors({monitor(Shortcut::rightArrowCode, 0, true, moves),
                                 monitor(Shortcut::spaceCode, 0, false, toggles)});
    window.showActive();
    window.sink->setFocus();
    // The first press counts too: 1 press and 4 repeats give 5 moves, while the monitor without
    // repeats runs for its first press alone.
    press(window.sink, Qt::Key_Right);
    for (int repeat = 0; repeat < 4; ++repeat) press(window.sink, Qt::Key_Right, Qt::NoModifier, true);
    press(window.sink, Qt::Key_Space);
    for (int repeat = 0; repeat < 4; ++repeat) press(window.sink, Qt::Key_Space, Qt::NoModifier, true);
    EXPECT_EQ(moves, 5);
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(window.sink->keys.empty()) << "taken keys reach no widget";
}

TEST(KeyMonitorsTest, ModifiersMustMatchExactly) {
    KeyWindow window;
    int plain = 0;
    int zoom = 0;
    window.monitors.setMonitors({monitor(Shortcut::spaceCode, 0, false, plain),
                                 monitor(Shortcut::equalsCode, Shortcut::command, true, zoom)});
    window.showActive();
    window.sink->setFocus();
    // An extra Shift is enough to miss the monitor for plain Space, so the sink gets the key.
    press(window.sink, Qt::Key_Space, Qt::ShiftModifier);
    press(window.sink, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    // Control in Qt's terms meets Shortcut::command here. Of the three presses this one alone
    // matches, so zoom is 1 and the sink lacks Key_Equal.
    press(window.sink, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(zoom, 1);
    EXPECT_EQ(window.sink->keys, (std::vector<int>{Qt::Key_Space, Qt::Key_Plus}));
}

TEST(KeyMonitorsTest, AFalseConditionLetsTheKeyThrough) {
    KeyWindow window;
    int runs = 0;
    bool active = false;
    KeyMonitor escape = monitor(Shortcut::escapeCode, 0, false, runs);
    // The condition is asked at the press and reads the flag by reference, so flipping the flag
    // later works without installing the monitors again.
    escape.when = [&] { return active; };
    window.monitors.setMonitors({escape});
    window.showActive();
    window.sink->setFocus();
    press(window.sink, Qt::Key_Escape);
    active = true;
    press(window.sink, Qt::Key_Escape);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(window.sink->keys, (std::vector<int>{Qt::Key_Escape}));
}

TEST(KeyMonitorsTest, KeysOfAnotherWindowDoNothingHere) {
    KeyWindow window;
    KeyWindow other;
    int runs = 0;
    window.monitors.setMonitors({monitor(Shortcut::spaceCode, 0, false, runs)});
    // Shown but not activated: its monitors are installed and must still ignore a key sent to the
    // other window.
    window.show();
    other.showActive();
    other.sink->setFocus();
    press(other.sink, Qt::Key_Space);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(other.sink->keys, (std::vector<int>{Qt::Key_Space}));
}

TEST(KeyMonitorsTest, ATakenKeyDoesNotAlsoRunAMenuShortcut) {
    KeyWindow window;
    int runs = 0;
    int menu = 0;
    // Code 46 has to match Qt::Key_M for runs to reach 1.
    window.monitors.setMonitors({monitor(46, 0, false, runs)});
    auto* action = new QAction(&window);
    action->setShortcut(QKeySequence(Qt::Key_M));
    window.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++menu; });
    window.showActive();
    window.sink->setFocus();
    QTest::keyClick(window.sink, Qt::Key_M);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(menu, 0);
}

// A focused control takes the keys it uses itself (a field every key, a button Space), past the
// monitors and past a menu item showing the key; other keys still run their monitors.
TEST(KeyMonitorsTest, AFocusedControlTakesItsOwnKeysPastMonitorsAndMenuItems) {
    KeyWindow window;
    auto* button = new QPushButton(QStringLiteral("Fit"), &window);
    window.layout()->addWidget(button);
    int clicks = 0, plays = 0, tracks = 0, menu = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.monitors.setMonitors({monitor(Shortcut::spaceCode, 0, false, plays),
                                 monitor(Shortcut::rightArrowCode, Shortcut::option, true, tracks)});
    // Both monitored keys also get a menu action, so each key has three possible takers: control,
    // monitor and menu.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Space), QKeySequence(Qt::ALT | Qt::Key_Right)}) {
        auto* action = new QAction(&window);
        action->setShortcut(key);
        window.addAction(action);
        QObject::connect(action, &QAction::triggered, [&] { ++menu; });
    }
    window.showActive();

    window.edit->setFocus();
    QTest::keyClick(window.edit, Qt::Key_Space);
    QTest::keyClick(window.edit, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(window.edit->text(), " ");
    EXPECT_EQ(plays + tracks + menu, 0) << "a field being edited runs nothing";

    button->setFocus();
    // A button emits clicked at the key release, so this needs keyClick, which sends press and
    // release.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1) << "Space presses the focused button";
    EXPECT_EQ(plays, 0);
    QTest::keyClick(button, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(tracks, 1) << "a key the button does not use runs its monitor";
    EXPECT_EQ(menu, 0);
}
