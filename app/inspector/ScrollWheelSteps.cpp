/*
 * Follows the native window that hosts the area and takes wheel events from it. The filter on the
 * area notices when it is shown, hidden or moved to another window and calls `watch`, which moves
 * the window filter along; wheel events then go through `handle` to the action.
 */
#include "app/inspector/ScrollWheelSteps.h"

#include <QEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

ScrollWheelSteps::ScrollWheelSteps(QWidget& area, Action action) : QObject(&area), area_(area), action_(std::move(action)) {
    area_.installEventFilter(this);
    watch();
}

ScrollWheelSteps::~ScrollWheelSteps() {
    if (watched_) watched_->removeEventFilter(this);
}

void ScrollWheelSteps::watch() {
    QWindow* window = area_.isVisible() ? area_.window()->windowHandle() : nullptr;
    if (window == watched_) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window;
    if (watched_) watched_->installEventFilter(this);
}

bool ScrollWheelSteps::handle(QWindow* window, const QWheelEvent& event) {
    // The window is compared afresh, as `watched_` is only as recent as the last `watch`.
    if (!window || window != watched_ || !area_.isVisible() || area_.window()->windowHandle() != window) return false;
    const QPointF local = area_.mapFrom(area_.window(), event.position());
    if (!QRectF(area_.rect()).contains(local)) return false;
    // Travel short of a whole step calls nothing, yet the event is consumed.
    if (const auto steps = steps_.steps(WheelInput::from(event)); steps && action_) action_(steps->count, steps->continuing);
    return true;
}

bool ScrollWheelSteps::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &area_) {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ParentChange:
            case QEvent::WinIdChange:
                watch();
                break;
            default:
                break;
        }
        return false;
    }
    if (watched == watched_ && event->type() == QEvent::Wheel && handle(watched_, *static_cast<QWheelEvent*>(event))) {
        event->accept();
        return true;
    }
    return false;
}
