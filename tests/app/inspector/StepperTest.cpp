#include "WheelEvents.h"

#include "app/inspector/ScrollWheelSteps.h"
#include "app/inspector/StepperArrows.h"
#include "app/support/AppTestSupport.h"
#include "app/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <vector>

namespace {

// A window's background that records the wheel events that reach it.
class Background : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

// A stepper at (20, 20) in a shown 300 × 100 window, recording what it sends.
struct StepperWindow {
    Background window;
    std::vector<long long> sent;
    StepperArrows* stepper;

    explicit StepperWindow(StepperArrows::Value value) {
        window.resize(300, 100);
        stepper = new StepperArrows(value, 16, [this](long long v) { sent.push_back(v); }, &window);
        stepper->move(20, 20);
        stepper->resize(stepper->sizeHint());
        window.show();
    }
    QPointF centre() const { return WheelEvents::centre(*stepper); }
};

StepperArrows::Value value(long long v, long long step, std::optional<long long> wheelStep, StepRange range) {
    return {v, step, wheelStep, range};
}

}  // namespace

TEST(Stepper, ArrowsFollowTheBounds) {
    StepperWindow atLower(value(0, 8, std::nullopt, {0, 32}));
    EXPECT_FALSE(atLower.stepper->leftArrow().isEnabled());
    EXPECT_TRUE(atLower.stepper->rightArrow().isEnabled());
    QTest::mouseClick(&atLower.stepper->leftArrow(), Qt::LeftButton);
    EXPECT_TRUE(atLower.sent.empty());
    QTest::mouseClick(&atLower.stepper->rightArrow(), Qt::LeftButton);
    EXPECT_EQ(atLower.sent, std::vector<long long>{8});
    EXPECT_NE(atLower.stepper->leftArrow().foreground(), atLower.stepper->rightArrow().foreground());

    // A range of one value: both arrows off, the wheel sends nothing but is still consumed.
    StepperWindow single(value(0, 1, 2, {0, 0}));
    EXPECT_FALSE(single.stepper->leftArrow().isEnabled());
    EXPECT_FALSE(single.stepper->rightArrow().isEnabled());
    EXPECT_TRUE(WheelEvents::notch(single.window, single.centre()));
    EXPECT_TRUE(WheelEvents::notch(single.window, single.centre(), -1, 2000));
    EXPECT_TRUE(single.sent.empty());
    EXPECT_EQ(single.window.wheels, 0);
}

TEST(Stepper, StepsClampAndSendOnlyChanges) {
    const struct {
        StepperArrows::Value value;
        int arrow;  // -1 left, +1 right, 0 the wheel
        int notches;
        std::optional<long long> sent;
    } cases[] = {
        {value(16, 8, std::nullopt, {0, 20}), 1, 0, 20},        // clamped to the upper bound
        {value(4, 8, std::nullopt, {0, 20}), -1, 0, 0},          // clamped to the lower bound
        {value(40, 8, std::nullopt, {0, 20}), -1, 0, 20},        // outside the range: the clamped value
        {value(40, 8, std::nullopt, {0, 20}), 0, 1, 20},
        {value(20, 8, std::nullopt, {0, 20}), 0, 1, std::nullopt},  // unchanged: nothing sent
        {value(8, 8, std::nullopt, {0, 64}), 0, 1, 16},
        {value(8, 8, std::nullopt, {0, 64}), 0, -1, 0},
        // Wheel step 2: wheel steps land on even numbers, arrows move by 1.
        {value(3, 1, 2, {0, 16}), 0, 1, 4},
        {value(4, 1, 2, {0, 16}), 0, 1, 6},
        {value(5, 1, 2, {0, 16}), 0, -1, 4},
        {value(4, 1, 2, {0, 16}), 0, -1, 2},
        {value(4, 1, 2, {0, 16}), 1, 0, 5},
        {value(4, 1, 2, {0, 16}), -1, 0, 3},
    };
    for (const auto& c : cases) {
        std::vector<long long> sent;
        StepperArrows stepper(c.value, 16, [&](long long v) { sent.push_back(v); });
        if (c.arrow < 0) stepper.stepDown();
        else if (c.arrow > 0) stepper.stepUp();
        else stepper.wheel(c.notches);
        const std::vector<long long> expected = c.sent ? std::vector<long long>{*c.sent} : std::vector<long long>{};
        EXPECT_EQ(sent, expected) << c.value.value << " arrow " << c.arrow << " wheel " << c.notches;
    }
}

TEST(Stepper, WheelEventsOverTheStepper) {
    StepperWindow window(value(0, 8, std::nullopt, {0, 1000}));
    // One notch moves by the step; a trackpad event of three steps' travel by three.
    EXPECT_TRUE(WheelEvents::notch(window.window, window.centre()));
    EXPECT_TRUE(WheelEvents::touch(window.window, window.centre(), 42, Qt::ScrollBegin, 3000));
    EXPECT_EQ(window.sent, (std::vector<long long>{8, 24}));
    // Momentum after the swipe is consumed without steps.
    EXPECT_TRUE(WheelEvents::touch(window.window, window.centre(), 60, Qt::ScrollMomentum, 3100));
    EXPECT_EQ(window.sent.size(), 2u);
    EXPECT_EQ(window.window.wheels, 0);

    // One point beside the stepper the event reaches the view under it unchanged.
    const QRect frame = window.stepper->geometry();
    WheelEvents::notch(window.window, QPointF(frame.right() + 2, frame.center().y()), 1, 5000);
    EXPECT_EQ(window.window.wheels, 1);
    EXPECT_EQ(window.sent.size(), 2u);

    // Another window's event at the same point never steps it.
    Background other;
    other.resize(300, 100);
    other.show();
    WheelEvents::notch(other, window.centre(), 1, 6000);
    EXPECT_EQ(other.wheels, 1);
    EXPECT_EQ(window.sent.size(), 2u);

    // A hidden stepper leaves its window alone.
    window.stepper->hide();
    EXPECT_EQ(window.stepper->wheelSteps().watchedWindow(), nullptr);
    WheelEvents::notch(window.window, window.centre(), 1, 7000);
    EXPECT_EQ(window.window.wheels, 2);
}

TEST(Stepper, CompactStepperFadesUnderThePointer) {
    CompactStepper field(QStringLiteral("Cue in"), value(4, 8, std::nullopt, {0, 32}), [](long long) {});
    EXPECT_EQ(field.height(), 28);
    EXPECT_EQ(field.fill(), Theme::field);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&field, &enter);
    EXPECT_TRUE(field.hovering());
    AppTest::processUntil([&] { return field.fill().rgb() == Theme::controlHover.rgb(); }, 2);
    EXPECT_EQ(field.fill().rgb(), Theme::controlHover.rgb());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&field, &leave);
    AppTest::processUntil([&] { return field.fill().rgb() == Theme::field.rgb(); }, 2);
    EXPECT_EQ(field.fill().rgb(), Theme::field.rgb());
    EXPECT_EQ(field.arrows().text(), QStringLiteral("4"));
}
