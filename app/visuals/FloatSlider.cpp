#include "app/visuals/FloatSlider.h"

#include <algorithm>
#include <cmath>

namespace {

// The most positions a slider has, and between two steps.
constexpr double maxPositions = 1e6;
constexpr int maxPerStep = 1000;

// Whether `units` is a whole number: a float range rarely divides into whole units (0.9f is a
// little under 0.9), so a quotient within a thousandth of a whole number counts as that number.
bool isWhole(double units) { return std::abs(units - std::round(units)) < 1e-3; }

}  // namespace

FloatSlider::FloatSlider(ClosedRange<float> range, std::optional<float> step, QWidget* parent, std::optional<float> anchor)
    : QSlider(Qt::Horizontal, parent), stops_(range, step, anchor), shown_(range.lowerBound) {
    takeRange();
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        if (showing_) return;
        const float value = valueAt(position);
        Q_EMIT edited(value);
        // A key, a click or the wheel may land between two steps: the handle goes to the step.
        if (!isSliderDown()) showPosition(positionOf(value));
    });
    connect(this, &QSlider::sliderReleased, this, [this] { showPosition(positionOf(valueAt(value()))); });
    // A key's single step goes to the next stop that way, so 0 between two steps is not passed;
    // a page goes its way but stops at 0 and at the anchor.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        const int page = action == SliderPageStepAdd ? 1 : action == SliderPageStepSub ? -1 : 0;
        if (page != 0) {
            // A stepped slider's page is whole steps from stop to stop.
            const int target = std::clamp(value() + page * pageStep(), 0, maximum());
            const double to = stops_.step ? stops_.after(floatValue(), page * std::max(1, pageStep() / perStep_)) : gridValue(target);
            const int stop = positionOf(stops_.toward(floatValue(), to));
            setSliderPosition(stop != value() ? stop : target);
        } else if (stops_.step && (action == SliderSingleStepAdd || action == SliderSingleStepSub)) {
            stepTo(stops_.next(gridValue(value()), action == SliderSingleStepAdd ? 1 : -1));
        }
    });
}

void FloatSlider::setFloatRange(ClosedRange<float> range, std::optional<float> step, std::optional<float> anchor) {
    const KnobStops stops(range, step, anchor);
    if (stops == stops_) return;
    stops_ = stops;
    takeRange();
}

void FloatSlider::setFloatValue(float value) {
    shown_ = value;
    if (isSliderDown()) return;
    showPosition(positionOf(value));
}

float FloatSlider::valueAt(int position) const {
    const ClosedRange<float>& range = stops_.range;
    if (!(range.width() > 0)) return range.lowerBound;
    // The last position is the upper end, however the steps fall.
    if (position >= maximum()) return range.upperBound;
    if (!stops_.step) {
        // 0 and the anchor are stops of a continuous slider too: exactly, where the grid's
        // arithmetic would miss them by a rounding error.
        if (stops_.holdsZeroInside() && position == positionOf(0)) return 0;
        if (position == positionOf(stops_.anchor)) return stops_.anchor;
        return std::min(float(gridValue(position)), range.upperBound);
    }
    return stops_.nearest(gridValue(position));
}

double FloatSlider::gridValue(int position) const {
    if (position >= maximum()) return stops_.range.upperBound;
    return double(stops_.range.lowerBound) + position * unit_;
}

void FloatSlider::stepTo(float value) { setSliderPosition(positionOf(value)); }

int FloatSlider::positionOf(float value) const {
    const ClosedRange<float>& range = stops_.range;
    if (!(range.width() > 0) || std::isnan(value)) return 0;
    const double position = std::round((double(range.clamp(value)) - range.lowerBound) / unit_);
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
    const ClosedRange<float>& range = stops_.range;
    const double width = range.width();
    unit_ = 1;
    perStep_ = 1;
    int positions = 0;
    if (width > 0 && std::isfinite(width)) {
        if (const std::optional<float> step = stops_.step) {
            // Positions a whole fraction of a step apart, so that the steps from the anchor, both
            // ends and 0 all fall on positions: −80 … 80 in steps of 15 from 20 takes positions 5
            // apart.
            const double fromAnchor = double(stops_.anchor) - range.lowerBound;
            const double toZero = stops_.holdsZeroInside() ? -double(range.lowerBound) : 0;
            unit_ = *step;
            for (int division = 1; division <= maxPerStep; ++division) {
                const double unit = double(*step) / division;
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
