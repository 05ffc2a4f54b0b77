#include "app/visuals/FloatSlider.h"

#include <algorithm>
#include <cmath>

namespace {

// A step that is no positive number makes a continuous slider.
std::optional<float> usableStep(std::optional<float> step) {
    return step && *step > 0 ? step : std::nullopt;
}

}  // namespace

FloatSlider::FloatSlider(ClosedRange<float> range, std::optional<float> step, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), range_(range), step_(usableStep(step)), shown_(range.lowerBound) {
    takeRange();
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        if (!showing_) Q_EMIT edited(valueAt(position));
    });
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
    showing_ = true;
    setValue(positionOf(value));
    showing_ = false;
}

float FloatSlider::valueAt(int position) const {
    const float width = range_.width();
    if (!(width > 0)) return range_.lowerBound;
    const float value = step_ ? range_.lowerBound + float(position) * *step_ : float(range_.lowerBound + position * unit());
    return std::min(value, range_.upperBound);
}

int FloatSlider::positionOf(float value) const {
    const float width = range_.width();
    if (!(width > 0) || std::isnan(value)) return 0;
    const double position = std::round((double(range_.clamp(value)) - range_.lowerBound) / unit());
    return int(std::clamp(position, 0.0, double(maximum())));
}

double FloatSlider::unit() const {
    if (step_) return *step_;
    const double width = range_.width();
    if (!(width > 0) || !std::isfinite(width)) return 1;
    return std::pow(10.0, std::floor(std::log10(width / continuousPositions)));
}

void FloatSlider::takeRange() {
    // A range that is empty, inverted or not finite leaves one position.
    const double width = range_.width();
    int positions = 0;
    if (width > 0 && std::isfinite(width)) {
        // A float range rarely divides into whole units (0.9f is a little under 0.9): a
        // quotient within a thousandth of a whole number counts as that number.
        const double units = width / unit();
        const double whole = std::round(units);
        positions = int(std::min(std::abs(units - whole) < 1e-3 ? whole : std::floor(units), 1e6));
    }
    showing_ = true;
    setRange(0, positions);
    setSingleStep(1);
    setPageStep(std::max(1, positions / 10));
    setValue(positionOf(shown_));
    showing_ = false;
}
