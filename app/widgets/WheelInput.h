#pragma once

#include <QPointF>

class QWheelEvent;

// One scroll-wheel or trackpad event as the application's wheel handling reads it: built from
// a `QWheelEvent` by `from`, or by hand in tests.
//
// An event has precise deltas (a trackpad or a touch mouse) when the platform gives a pixel
// delta; `delta` is then that delta in points. Otherwise it comes from a line-based wheel and
// `delta` is the angle delta in eighths of a degree (120 per notch). `inverted` says the
// platform reversed the deltas (natural scrolling); `phase` is the gesture phase, momentum
// being the inertia after the fingers lift; `timestamp` is the event's time in seconds.
struct WheelInput {
    enum class Phase { none, began, changed, ended, momentum };

    bool hasPreciseDeltas = false;
    QPointF delta;
    bool inverted = false;
    Phase phase = Phase::none;
    double timestamp = 0;

    static WheelInput from(const QWheelEvent& event);
};
