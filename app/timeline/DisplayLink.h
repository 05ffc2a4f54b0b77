#pragma once

#include "app/timeline/FrameClock.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QScreen;

// Calls `frame` once per display refresh on the main thread, with the refresh's timing, from a
// precise timer at the screen's refresh rate (60 Hz when the screen reports none). Qt timers
// keep firing during menus, drags and resizes, so heads keep moving then too. Runs from
// creation until destroyed.
class DisplayLink : public FrameClock {
public:
    DisplayLink(const QScreen* screen, std::function<void(const FrameClock&)> frame);

    double targetTimestamp() const override { return target_; }
    double currentMediaTime() const override;
    double interval() const { return interval_; }

private:
    QTimer timer_;
    std::function<void(const FrameClock&)> frame_;
    double interval_ = 1.0 / 60;
    double target_ = 0;
};
