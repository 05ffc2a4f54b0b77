#pragma once

#include "app/widgets/WheelSteps.h"

#include <QSlider>

// A horizontal slider over a span of real values that also moves with the scroll wheel: each
// wheel step moves it by 1/50 of its span, limited to the span. Dragging sets the value
// continuously. A disabled slider ignores the wheel. Wheel events over it are consumed. Main
// thread.
class WheelSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int stepsPerSpan = 50;

    WheelSlider(double lower, double upper, QWidget* parent = nullptr);

    double value() const { return value_; }
    // Limited to the span; shown at once, announced only when it changed.
    void setValue(double value);
    double lower() const { return lower_; }
    double upper() const { return upper_; }

    // `steps` wheel steps, as a wheel event giving them would (nothing while disabled).
    void step(int steps);

signals:
    // The user moved the slider (drag, keys or wheel).
    void moved(double value);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    static constexpr int resolution = 10000;

    double lower_;
    double upper_;
    double value_;
    WheelSteps steps_;
    bool updating_ = false;
};
