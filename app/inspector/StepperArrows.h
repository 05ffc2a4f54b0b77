#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class ScrollWheelSteps;

// A closed range of whole values.
struct StepRange {
    long long lower = 0;
    long long upper = 0;
    long long clamped(long long value) const { return std::min(std::max(value, lower), upper); }
    bool operator==(const StepRange&) const = default;
};

// One chevron of a stepper: the symbol in 8-point heavy weight, secondary when enabled and an
// opaque dark grey when not, in a 16 × 24 frame that is clickable as a whole.
class StepperArrow : public QAbstractButton {
public:
    StepperArrow(const QString& symbol, QWidget* parent);
    QSize sizeHint() const override { return {16, 24}; }
    QColor foreground() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

// A whole value between two chevrons, stepping by `step` with the arrows and with the scroll
// wheel over it (by `step` per wheel step, or onto multiples of `wheelStep` when given). It
// never sends a value outside `range` and sends nothing when the value would not change; a
// value already outside the range (a layout that changed under it) steps to the clamped one.
// It keeps its ideal size. Main thread only.
class StepperArrows : public QWidget {
public:
    using Set = std::function<void(long long)>;

    struct Value {
        long long value = 0;
        long long step = 1;
        std::optional<long long> wheelStep;
        StepRange range;
    };

    StepperArrows(Value value, int minWidth, Set set, QWidget* parent = nullptr);

    // Shows a new value, step or range (after the layout changed).
    void setValue(Value value);
    const Value& value() const { return value_; }
    QString text() const;

    // The arrows and the wheel, as a press or wheel steps would.
    void stepDown();
    void stepUp();
    void wheel(int count);

    // Names the arrows for screen readers after the value they step ("Decrease Mix in",
    // "Increase Mix in"), with `help` as their description.
    void setAccessibleTitle(const QString& title, const QString& help);
    // The same for any pair of step buttons.
    static void nameSteps(QWidget& down, QWidget& up, const QString& title, const QString& help);

    StepperArrow& leftArrow() const { return *left_; }
    StepperArrow& rightArrow() const { return *right_; }
    ScrollWheelSteps& wheelSteps() const { return *wheelSteps_; }

private:
    void send(long long target);
    void refresh();

    Value value_;
    Set set_;
    StepperArrow* left_;
    QLabel* number_;
    StepperArrow* right_;
    ScrollWheelSteps* wheelSteps_;
};

// A titled field around `StepperArrows`: the title in 11 points, then the arrows with a number
// at least 24 points wide, on a 28-point rounded field that lightens under the pointer (a
// 0.12 s ease-out fade). Main thread only.
class CompactStepper : public QWidget {
public:
    CompactStepper(const QString& title, StepperArrows::Value value, StepperArrows::Set set, QWidget* parent = nullptr);

    QString title() const { return title_; }
    StepperArrows& arrows() const { return *arrows_; }
    bool hovering() const { return hovering_; }
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    QString title_;
    StepperArrows* arrows_;
    bool hovering_ = false;
    QColor fill_;
    QVariantAnimation fade_;
};
