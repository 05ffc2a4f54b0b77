#pragma once

#include "app/widgets/WheelSteps.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

class QWheelEvent;
class QWidget;

// Turns scroll-wheel events over `area` into whole steps. While the area is shown it filters
// the wheel events of its own top-level window (never the whole application's), so it sees
// them before any view under the pointer: an event whose position lies in the area's
// rectangle is consumed, stepping or not (a stepper inside a scrolling pane does not scroll
// the pane); any other event, and every event of another window, passes on unchanged. The
// travel and notch memory live as long as this object, so a gesture carries over between
// events. Main thread only; owned by `area`.
class ScrollWheelSteps : public QObject {
public:
    // Called with a signed step count (positive raises a value) and whether the step continues
    // the previous one's gesture.
    using Action = std::function<void(int count, bool continuing)>;

    ScrollWheelSteps(QWidget& area, Action action);
    ~ScrollWheelSteps() override;

    void setAction(Action action) { action_ = std::move(action); }
    // The window whose events are filtered now, null while the area is hidden.
    QWindow* watchedWindow() const { return watched_; }

    // Handles a wheel event of `window` at `position` in window coordinates; true when it lay
    // over the area and is consumed.
    bool handle(QWindow* window, const QWheelEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch();

    QWidget& area_;
    Action action_;
    QPointer<QWindow> watched_;
    WheelSteps steps_;
};
