#pragma once

#include "visuals-core/ClosedRange.h"

#include <QSlider>

#include <optional>

// A horizontal slider over a range of floats: in steps of `step` from the lower bound when a
// positive step is given, otherwise continuous: at least a thousand positions on a decimal
// grid (thousandths for a range 1.5 wide), so the values it reaches read as round numbers.
// `setFloatValue` shows a value from the model without reporting it; the user's moves (drag,
// click, keys, wheel) are reported through `edited` with the value they reach, never outside
// the range. A value outside the range is shown at the nearer end; a value that is not a
// number at the lower end. Main thread.
class FloatSlider : public QSlider {
    Q_OBJECT
public:
    // The fewest positions of a continuous slider.
    static constexpr int continuousPositions = 1000;

    explicit FloatSlider(ClosedRange<float> range, std::optional<float> step = std::nullopt, QWidget* parent = nullptr);

    ClosedRange<float> floatRange() const { return range_; }
    std::optional<float> step() const { return step_; }
    // Changes range and step, showing the value of the last `setFloatValue` again.
    void setFloatRange(ClosedRange<float> range, std::optional<float> step);

    // The value at the slider's position.
    float floatValue() const { return valueAt(value()); }
    // Shows `value`; reports nothing. Ignored while the user holds the slider, so a model
    // that changes on its own does not pull it from under the pointer.
    void setFloatValue(float value);

    // The value at position `position`, and the position nearest to `value`.
    float valueAt(int position) const;
    int positionOf(float value) const;

Q_SIGNALS:
    void edited(float value);

private:
    void takeRange();
    // The distance between two positions.
    double unit() const;

    ClosedRange<float> range_;
    std::optional<float> step_;
    float shown_ = 0;
    bool showing_ = false;
};
