/*
 * Drives a tempo control from outside and checks what it does to a document. Each test gives the
 * document its tracks, calls show() to build the control in a small window, then acts through
 * buttons, keys, wheel events or press(). Results are read back from the document's tempo, the
 * control's readout, the undo steps and the usage counts, so a test can tell a changed display
 * from a stored value. The control pointer is null until show() has run.
 */
#include "InspectorFixture.h"
#include "WheelEvents.h"

#include "app/inspector/ScrollWheelSteps.h"
#include "app/inspector/TempoControl.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>

struct TempoControlTest : InspectorFixture {
    QWidget window;
    // Owned by `window` as its Qt parent. The window is a member of this struct, so it and the
    // control are destroyed before the base fixture.
    TempoControl* control = nullptr;

    void show() {
        control = new TempoControl(*document, &window);
        window.resize(120, 160);
        window.show();
    }
    QPointF centre() const { return WheelEvents::centre(*control); }
};

TEST_F(TempoControlTest, StepButtonsStayWithin60And200) {
    const struct {
        double from;
        int direction;
        double expected;
    } cases[] = {{199.8, 1, 200.0}, {200.0, 1, 200.0}, {60.0, -1, 60.0}, {124.0, -1, 123.5}, {124.0, 1, 124.5}};
    setTracks({{32, 0}});
    show();
    for (const auto& c : cases) {
        document->setTempo(std::optional<double>(c.from));
        // A press moves by 0.5 and stops at the range's ends: 199.8 up would be 200.3 and becomes
        // 200.0, while 200.0 up and 60.0 down stay put.
        control->press(c.direction);
        EXPECT_DOUBLE_EQ(document->tempo().value_or(0), c.expected) << c.from << " " << c.direction;
    }
    EXPECT_EQ(lastStep(), QStringLiteral("Change Tempo"));
}

TEST_F(TempoControlTest, ReadOutAndAuto) {
    // No analysed track: the empty-set tempo, no median, Auto off.
    setTracks({{32, 0, std::nullopt}});
    show();
    EXPECT_EQ(control->readout(), QStringLiteral("124.0"));
    EXPECT_FALSE(control->autoButton().isEnabled());

    // Analysed tracks with an automatic tempo: the shown tempo is the median, Auto off; one
    // step away turns it on, and Auto fixes the tempo at the median again.
    setTracks({{32, 0, 124.5}, {32, 8, 124.5}});
    // The tracks changed after show(), so the control has to follow the document on its own,
    // without being rebuilt.
    EXPECT_EQ(control->readout(), QStringLiteral("124.5"));
    EXPECT_FALSE(control->autoButton().isEnabled());
    QTest::mouseClick(&control->plusButton(), Qt::LeftButton);
    EXPECT_EQ(control->readout(), QStringLiteral("125.0"));
    EXPECT_TRUE(control->autoButton().isEnabled());
    QTest::mouseClick(&control->autoButton(), Qt::LeftButton);
    // Auto stores the median as a set tempo; an unset one would read as 0 here.
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 124.5);
    EXPECT_FALSE(control->autoButton().isEnabled());
    // The plus click and the Auto click count once each; changing the tracks counts nothing.
    EXPECT_EQ(usage->count("tempo"), 2);
}

TEST_F(TempoControlTest, AutomaticTempoFirstPressStoresShownValue) {
    setTracks({{32, 0, 126}, {32, 8, 126}});
    show();
    // With no tempo stored, the press has to start from the shown median: 126 - 0.5 = 125.5.
    ASSERT_FALSE(document->tempo());
    QTest::mouseClick(&control->minusButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 125.5);
    EXPECT_EQ(steps(), 1);
}

TEST_F(TempoControlTest, ContinuingNotchesMakeOneStep) {
    setTracks({{32, 0}, {32, 8}});
    document->setTempo(std::optional<double>(124));
    show();
    // Three notches 0.1 s apart: one gesture.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(WheelEvents::notch(window, centre(), 1, 1000 + 100 * quint64(i)));
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 125.5);
    EXPECT_EQ(control->readout(), QStringLiteral("125.5"));
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(lastStep(), QStringLiteral("Change Tempo"));
    EXPECT_EQ(usage->count("tempo"), 1);
    // One undo takes back all three notches, 125.5 to 124, because they share a step.
    document->undoStack()->undo();
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 124);

    // A notch after a pause is a new step.
    EXPECT_TRUE(WheelEvents::notch(window, centre(), -1, 3000));
    // The pauses exist just in the event timestamps: 1200 to 3000 ms, then 3000 to 5000 ms. The
    // test itself does not wait.
    EXPECT_TRUE(WheelEvents::notch(window, centre(), -1, 5000));
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 123);
    // The undone gesture is dropped from the stack when a new step is pushed, which leaves two.
    // Usage is not undone: 1 + 2 = 3.
    EXPECT_EQ(steps(), 2);
    EXPECT_EQ(usage->count("tempo"), 3);
}

TEST_F(TempoControlTest, TheStepButtonsAreNamedForScreenReaders) {
    setTracks({{32, 0}});
    show();
    QStringList names;
    // The children come in the order they were added to the control, so the expected list also
    // fixes that order.
    for (QAbstractButton* button : control->findChildren<QAbstractButton*>())
        names.append(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name));
    EXPECT_EQ(names, QStringList({"Decrease Set BPM", "Increase Set BPM", "AUTO"}));
}

// The steps and Auto take the focus from Tab (not from a click) and Space presses them.
TEST_F(TempoControlTest, TabReachesTheStepsAndAutoAndSpacePressesThem) {
    setTracks({{32, 0, 124.5}, {32, 8, 124.5}});
    show();
    // A tempo away from the median of 124.5 keeps Auto enabled; disabled, it could take neither
    // focus nor the key.
    document->setTempo(std::optional<double>(126.0));
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // The application has a focus widget only while one of its windows is active, so the Tab walk
    // has to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    std::vector<QWidget*> reached;
    control->minusButton().setFocus();
    for (int step = 0; step < 3; ++step) {
        // Recorded before Tab is sent, so the third Tab leaves Auto and where it lands is not
        // checked.
        reached.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(reached, (std::vector<QWidget*>{&control->minusButton(), &control->plusButton(), &control->autoButton()}));
    for (QAbstractButton* button : {&control->minusButton(), &control->plusButton(), &control->autoButton()})
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty());

    control->plusButton().setFocus();
    QTest::keyClick(&control->plusButton(), Qt::Key_Space);
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 126.5);
    control->autoButton().setFocus();
    QTest::keyClick(&control->autoButton(), Qt::Key_Space);
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 124.5);
}
