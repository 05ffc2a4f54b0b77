#pragma once

#include "visuals-core/ClosedRange.h"

#include <QSlider>

#include <optional>

// A horizontal slider over a range of floats: in steps of `step` from the lower bound when a
// positive step is given, otherwise continuous: at least a thousand positions on a decimal
// grid (thousandths for a range 1.5 wide), so the values it reaches read as round numbers.
// Both ends of the range are reached, also when the steps do not divide it (−80 … 80 in steps
// of 15 ends at 80, not 65 + 15 · 1). Positions lie evenly over the range, so the handle of a
// value stands where `share` places it, as any mark drawn over the track does; a stepped
// slider whose steps do not divide the range has positions between its steps, and a move to
// one of them snaps to the nearest step.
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
    // Where `value` lies along `range`: 0 at the lower end … 1 at the upper, a value outside the
    // range at the nearer end, one that is not a number (or an empty range) at 0.
    static double share(float value, ClosedRange<float> range);

Q_SIGNALS:
    void edited(float value);

private:
    void takeRange();
    // Shows `position` without reporting it.
    void showPosition(int position);

    ClosedRange<float> range_;
    std::optional<float> step_;
    double unit_ = 1;     // the distance between two positions
    int perStep_ = 1;     // positions from one step to the next
    float shown_ = 0;
    bool showing_ = false;
};
