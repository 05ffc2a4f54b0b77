/*
 * Runs a frame callback from a repeating timer, updating the expected display time before each
 * call.
 */
#include "app/timeline/DisplayLink.h"

#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

DisplayLink::DisplayLink(const QScreen* screen, std::function<void(const FrameClock&)> frame) : frame_(std::move(frame)) {
    const double rate = screen != nullptr ? screen->refreshRate() : 0;
    if (std::isfinite(rate) && rate >= 1) interval_ = 1.0 / rate;
    timer_.setTimerType(Qt::PreciseTimer);
    // The timer takes whole milliseconds: 60 Hz gives 17, while `interval_` keeps the exact 1/60.
    // The minimum of 1 prevents a zero interval above 2000 Hz.
    timer_.setInterval(std::max(1, static_cast<int>(std::lround(interval_ * 1000))));
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // The frame is shown about one refresh after it is prepared.
        target_ = currentMediaTime() + interval_;
        frame_(*this);
    });
    timer_.start();
}

double DisplayLink::currentMediaTime() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
