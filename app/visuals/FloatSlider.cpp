#include "app/visuals/FloatSlider.h"

#include <algorithm>
#include <cmath>

namespace {

// A step that is no positive number makes a continuous slider.
std::optional<float> usableStep(std::optional<float> step) {
    return step && *step > 0 ? step : std::nullopt;
}

// The most positions a slider has, and between two steps.
constexpr double maxPositions = 1e6;
constexpr int maxPerStep = 1000;

// Whether `units` is a whole number: a float range rarely divides into whole units (0.9f is a
// little under 0.9), so a quotient within a thousandth of a whole number counts as that number.
bool isWhole(double units) { return std::abs(units - std::round(units)) < 1e-3; }

// The anchor of the steps: the given one when it lies within the range, else the lower bound.
float anchorWithin(ClosedRange<float> range, std::optional<float> anchor) {
    return anchor && *anchor >= range.lowerBound && *anchor <= range.upperBound ? *anchor : range.lowerBound;
}

// Whether `range` holds 0 strictly inside, where it is a stop of its own.
bool holdsZeroInside(ClosedRange<float> range) { return range.lowerBound < 0 && range.upperBound > 0; }

// The floor of a / b for a positive b.
int floorDivide(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

FloatSlider::FloatSlider(ClosedRange<float> range, std::optional<float> step, QWidget* parent, std::optional<float> anchor)
    : QSlider(Qt::Horizontal, parent),
      range_(range),
      step_(usableStep(step)),
      anchor_(anchorWithin(range, anchor)),
      shown_(range.lowerBound) {
    takeRange();
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        if (showing_) return;
        const float value = valueAt(position);
        Q_EMIT edited(value);
        // A key, a click or the wheel may land between two steps: the handle goes to the step.
        if (!isSliderDown()) showPosition(positionOf(value));
    });
    connect(this, &QSlider::sliderReleased, this, [this] { showPosition(positionOf(valueAt(value()))); });
    // A key's single step goes to the next stop that way, so 0 between two steps is not passed.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (!step_) return;
        if (action == SliderSingleStepAdd) setSliderPosition(nextStop(value(), 1));
        else if (action == SliderSingleStepSub) setSliderPosition(nextStop(value(), -1));
    });
}

void FloatSlider::setFloatRange(ClosedRange<float> range, std::optional<float> step, std::optional<float> anchor) {
    if (range == range_ && usableStep(step) == step_ && anchorWithin(range, anchor) == anchor_) return;
    range_ = range;
    step_ = usableStep(step);
    anchor_ = anchorWithin(range, anchor);
    takeRange();
}

void FloatSlider::setFloatValue(float value) {
    shown_ = value;
    if (isSliderDown()) return;
    showPosition(positionOf(value));
}

float FloatSlider::valueAt(int position) const {
    const float width = range_.width();
    if (!(width > 0)) return range_.lowerBound;
    // The last position is the upper end, however the steps fall.
    if (position >= maximum()) return range_.upperBound;
    if (!step_) return std::min(float(range_.lowerBound + position * unit_), range_.upperBound);
    return nearestStop(position);
}

float FloatSlider::nearestStop(int position) const {
    // The whole steps from the anchor on either side, the ends and 0, by their positions.
    const int steps = floorDivide(position - anchorAt_, perStep_);
    struct Stop {
        int at;
        float value;
    };
    // The ends and 0 (when the range holds it) first: a whole step on the same position gives
    // way to their exact values.
    Stop candidates[5] = {{0, range_.lowerBound}, {maximum(), range_.upperBound}};
    int count = 2;
    if (zeroAt_) candidates[count++] = {*zeroAt_, 0.0f};
    candidates[count++] = {anchorAt_ + steps * perStep_, float(anchor_ + steps * double(*step_))};
    candidates[count++] = {anchorAt_ + (steps + 1) * perStep_, float(anchor_ + (steps + 1) * double(*step_))};
    std::optional<Stop> nearest;
    for (int i = 0; i < count; ++i) {
        const Stop& stop = candidates[i];
        if (stop.at < 0 || stop.at > maximum()) continue;
        const int distance = std::abs(stop.at - position);
        const int best = nearest ? std::abs(nearest->at - position) : 0;
        if (!nearest || distance < best || (distance == best && stop.at > nearest->at)) nearest = stop;
    }
    return range_.clamp(nearest->value);
}

int FloatSlider::nextStop(int position, int direction) const {
    // The grid stop past `position` that way, 0 and the end that way; the nearest of them.
    const int steps = floorDivide(position - anchorAt_, perStep_);
    const bool onGrid = anchorAt_ + steps * perStep_ == position;
    const int grid = anchorAt_ + (direction > 0 ? steps + 1 : (onGrid ? steps - 1 : steps)) * perStep_;
    int next = direction > 0 ? maximum() : 0;
    for (const int stop : {grid, zeroAt_.value_or(next)}) {
        const bool past = direction > 0 ? stop > position && stop < next : stop < position && stop > next;
        if (past) next = stop;
    }
    return next;
}

int FloatSlider::positionOf(float value) const {
    const float width = range_.width();
    if (!(width > 0) || std::isnan(value)) return 0;
    const double position = std::round((double(range_.clamp(value)) - range_.lowerBound) / unit_);
    return int(std::clamp(position, 0.0, double(maximum())));
}

double FloatSlider::share(float value, ClosedRange<float> range) {
    const double width = double(range.upperBound) - range.lowerBound;
    if (!(width > 0)) return 0;
    const double share = (double(range.clamp(value)) - range.lowerBound) / width;
    return share >= 0 ? std::min(share, 1.0) : 0;
}

void FloatSlider::takeRange() {
    // A range that is empty, inverted or not finite leaves one position.
    const double width = range_.width();
    unit_ = 1;
    perStep_ = 1;
    int positions = 0;
    if (width > 0 && std::isfinite(width)) {
        if (step_) {
            // Positions a whole fraction of a step apart, so that the steps from the anchor, both
            // ends and 0 all fall on positions: −80 … 80 in steps of 15 from 20 takes positions 5
            // apart.
            const double fromAnchor = double(anchor_) - range_.lowerBound;
            const double toZero = holdsZeroInside(range_) ? -double(range_.lowerBound) : 0;
            unit_ = *step_;
            for (int division = 1; division <= maxPerStep; ++division) {
                const double unit = double(*step_) / division;
                if (width / unit > maxPositions) break;
                if (!isWhole(width / unit) || !isWhole(fromAnchor / unit) || !isWhole(toZero / unit)) continue;
                unit_ = unit;
                perStep_ = division;
                break;
            }
        } else {
            unit_ = std::pow(10.0, std::floor(std::log10(width / continuousPositions)));
        }
        const double units = width / unit_;
        positions = int(std::min(isWhole(units) ? std::round(units) : std::floor(units), maxPositions));
    }
    anchorAt_ = int(std::clamp(std::round((double(anchor_) - range_.lowerBound) / unit_), 0.0, double(positions)));
    zeroAt_ = std::nullopt;
    if (holdsZeroInside(range_)) zeroAt_ = int(std::clamp(std::round(-double(range_.lowerBound) / unit_), 0.0, double(positions)));
    showing_ = true;
    setRange(0, positions);
    setSingleStep(perStep_);
    setPageStep(std::max(perStep_, positions / 10));
    setValue(positionOf(shown_));
    showing_ = false;
}

void FloatSlider::showPosition(int position) {
    showing_ = true;
    setValue(position);
    showing_ = false;
}
