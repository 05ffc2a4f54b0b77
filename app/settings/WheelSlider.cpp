/*
 * Maps a span of real values onto the integer positions 0 to 10000 of a QSlider and keeps the
 * exact value beside it. Positions the user sets arrive through valueChanged, while code goes
 * through setValue(), and updating_ tells the two apart.
 */
#include "app/settings/WheelSlider.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>

WheelSlider::WheelSlider(double lower, double upper, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), lower_(lower), upper_(upper), value_(lower) {
    setRange(0, resolution);
    setMinimumWidth(160);
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        if (updating_) return;
        value_ = lower_ + (upper_ - lower_) * position / resolution;
        emit moved(value_);
    });
}

void WheelSlider::setValue(double value) {
    value_ = std::clamp(value, lower_, upper_);
    updating_ = true;
    // Over a span of 0 to 2, 0.5 lands on position 2500. Without updating_, the rounded position
    // would overwrite value_.
    QSlider::setValue(int(std::lround((value_ - lower_) / (upper_ - lower_) * resolution)));
    updating_ = false;
}

void WheelSlider::step(int steps) {
    if (!isEnabled() || steps == 0) return;
    const double before = value_;
    setValue(value_ + steps * (upper_ - lower_) / stepsPerSpan);
    // At an end of the span the clamp leaves value_ unchanged, so nothing is emitted.
    if (value_ != before) emit moved(value_);
}

void WheelSlider::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (const std::optional<WheelSteps::Steps> steps = steps_.steps(WheelInput::from(*event))) step(steps->count);
}
