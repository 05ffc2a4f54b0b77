#pragma once

#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

// Synthetic scroll events sent to a top-level window as the platform delivers them: to the
// window, which hands them to the view under the pointer.
namespace WheelEvents {

// Sends a wheel event at `at` (window coordinates); true when a wheel-step filter consumed it
// (views under the pointer are seen by what they record).
inline bool send(QWidget& window, QPointF at, QPoint pixel, QPoint angle, Qt::ScrollPhase phase, quint64 millis) {
    QWheelEvent event(at, window.mapToGlobal(at), pixel, angle, Qt::NoButton, Qt::NoModifier, phase, false);
    event.setTimestamp(millis);
    event.setAccepted(false);
    QCoreApplication::sendEvent(window.windowHandle(), &event);
    return event.isAccepted();
}

// One notch of a line wheel (positive: up).
inline bool notch(QWidget& window, QPointF at, int notches = 1, quint64 millis = 1000) {
    return send(window, at, QPoint(), QPoint(0, 120 * notches), Qt::NoScrollPhase, millis);
}

// Trackpad travel in points.
inline bool touch(QWidget& window, QPointF at, int points, Qt::ScrollPhase phase = Qt::ScrollUpdate, quint64 millis = 1000) {
    return send(window, at, QPoint(0, points), QPoint(0, points * 8), phase, millis);
}

// Centre of `widget` in its window's coordinates.
inline QPointF centre(const QWidget& widget) { return widget.mapTo(widget.window(), QPointF(widget.rect().center())); }

}  // namespace WheelEvents
