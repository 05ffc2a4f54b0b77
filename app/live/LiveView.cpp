#include "app/live/LiveView.h"

#include "app/live/LiveTick.h"

LiveView::LiveView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

LiveView::~LiveView() { LiveTick::shared().remove(*this); }

void LiveView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    LiveTick::shared().add(*this);
    // Not a tick: `updatedMoment` stays as it is, so the next tick refreshes a new view again.
    refresh();
}

void LiveView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    LiveTick::shared().remove(*this);
}
