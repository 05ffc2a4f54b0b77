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

}  // namespace

FloatSlider::FloatSlider(ClosedRange<float> range, std::optional<float> step, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), range_(range), step_(usableStep(step)), shown_(range.lowerBound) {
    takeRange();
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        if (showing_) return;
        const float value = valueAt(position);
        Q_EMIT edited(value);
        // A key, a click or the wheel may land between two steps: the handle goes to the step.
        if (!isSliderDown()) showPosition(positionOf(value));
    });
    connect(this, &QSlider::sliderReleased, this, [this] { showPosition(positionOf(valueAt(value()))); });
}

void FloatSlider::setFloatRange(ClosedRange<float> range, std::optional<float> step) {
    if (range == range_ && usableStep(step) == step_) return;
    range_ = range;
    step_ = usableStep(step);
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
    const double at = range_.lowerBound + position * unit_;
    if (!step_) return std::min(float(at), range_.upperBound);
    // The nearer of the steps (or the upper end) on either side, a tie going up.
    const float steps = float(position / perStep_);
    const float below = range_.lowerBound + steps * *step_;
    const float above = std::min(range_.lowerBound + (steps + 1) * *step_, range_.upperBound);
    return std::min(at - below < above - at ? below : above, range_.upperBound);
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
            // Positions a whole fraction of a step apart, so that both the steps and the upper
            // end fall on positions: −80 … 80 in steps of 15 takes positions 5 apart.
            unit_ = *step_;
            for (int division = 1; division <= maxPerStep; ++division) {
                const double unit = double(*step_) / division;
                if (width / unit > maxPositions) break;
                if (!isWhole(width / unit)) continue;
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
