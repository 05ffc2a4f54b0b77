#pragma once

#include "app/visuals/KnobStops.h"
#include "visuals-core/ClosedRange.h"

#include <QSlider>

#include <optional>

// A horizontal slider over a range of floats: stepped when a positive step is given, otherwise
// continuous: at least a thousand positions on a decimal grid (thousandths for a range 1.5
// wide), so the values it reaches read as round numbers.
// It stops where `KnobStops` says, as MIDI moves of the same knob do: a stepped slider at its
// anchor (a knob's default; the lower bound when none is given), every whole number of steps
// from it, both ends of the range and 0 when the range holds it. Positions lie evenly over the
// range, so the handle of a value stands where `share` places it, as any mark drawn over the
// track does; positions between the stops snap to the nearest stop, a key's single step goes
// to the next stop, and a page of keys stops at 0 and at the anchor on the way.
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

    ClosedRange<float> floatRange() const { return stops_.range; }
    std::optional<float> step() const { return stops_.step; }
    // The value the steps are counted from: the given anchor within the range, else the lower bound.
    float anchor() const { return stops_.anchor; }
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

    // The value on the positions' grid at `position` (the upper end at the last one).
    double gridValue(int position) const;
    // Moves the handle to the stop a key's action leads to from where it stands.
    void stepTo(float value);

    KnobStops stops_;
    double unit_ = 1;  // the distance between two positions
    int perStep_ = 1;  // positions from one step to the next
    float shown_ = 0;
    bool showing_ = false;
};
