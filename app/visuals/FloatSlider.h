#pragma once

#include "visuals-core/ClosedRange.h"

#include <QSlider>

#include <optional>

// A horizontal slider over a range of floats: stepped when a positive step is given, otherwise
// continuous: at least a thousand positions on a decimal grid (thousandths for a range 1.5
// wide), so the values it reaches read as round numbers.
// A stepped slider stops at its anchor (a knob's default; the lower bound when none is given)
// and every whole number of steps from it, at both ends of the range, and at 0 when the range
// holds it: a fresh setting is always one of the stops, steps from it land where the step says,
// and 0 is reached even where no whole number of steps leads there (−80 … 80 in steps of 15
// from 20: −80, −70, −55, −40, −25, −10, 0, 5, 20, 35, 50, 65, 80).
// Positions lie evenly over the range, so the handle of a value stands where `share` places it,
// as any mark drawn over the track does; positions between the stops snap to the nearest stop,
// and a key's single step goes to the next stop.
// `setFloatValue` shows a value from the model without reporting it; the user's moves (drag,
// click, keys, wheel) are reported through `edited` with the value they reach, never outside
// the range. A value outside the range is shown at the nearer end; a value that is not a
// number at the lower end. Main thread.
class FloatSlider : public QSlider {
    Q_OBJECT
public:
    // The fewest positions of a continuous slider.
    static constexpr int continuousPositions = 1000;

    explicit FloatSlider(ClosedRange<float> range, std::optional<float> step = std::nullopt, QWidget* parent = nullptr,
                         std::optional<float> anchor = std::nullopt);

    ClosedRange<float> floatRange() const { return range_; }
    std::optional<float> step() const { return step_; }
    // The value the steps are counted from: the given anchor within the range, else the lower bound.
    float anchor() const { return anchor_; }
    // Changes range, step and anchor, showing the value of the last `setFloatValue` again.
    void setFloatRange(ClosedRange<float> range, std::optional<float> step, std::optional<float> anchor = std::nullopt);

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

    // The stop nearest to `position` of a stepped slider, a tie going up.
    float nearestStop(int position) const;
    // The position of the first stop after `position` upwards (`direction` 1) or downwards
    // (−1): the next whole step from the anchor, 0 or the end, whichever comes first.
    int nextStop(int position, int direction) const;

    ClosedRange<float> range_;
    std::optional<float> step_;
    float anchor_ = 0;
    double unit_ = 1;     // the distance between two positions
    int perStep_ = 1;     // positions from one step to the next
    int anchorAt_ = 0;    // the anchor's position
    std::optional<int> zeroAt_;  // the position of 0, when the range holds it
    float shown_ = 0;
    bool showing_ = false;
};
