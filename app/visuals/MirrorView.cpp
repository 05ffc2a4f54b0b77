/*
 * Paints the mirror's preview picture, attaching to the mirror when shown and detaching when
 * hidden or destroyed; mirror_ is a QPointer, so each use first checks that the mirror still
 * exists.
 */
#include "app/visuals/MirrorView.h"

#include "app/visuals/OutputMirror.h"

#include <QPainter>

#include <cmath>

MirrorView::MirrorView(OutputMirror& mirror, QWidget* parent) : QWidget(parent), mirror_(&mirror) {
    // Qt then skips erasing the background, so paintEvent has to cover the whole rectangle, with
    // black if need be.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MirrorView::~MirrorView() {
    if (mirror_) mirror_->detach(this);
}

QSize MirrorView::pixelSize() const {
    const qreal ratio = devicePixelRatioF();
    return {int(std::lround(width() * ratio)), int(std::lround(height() * ratio))};
}

void MirrorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A visible view that is no longer the mirror's preview paints black.
    const QImage frame = mirror_ && mirror_->preview() == this ? mirror_->previewImage() : QImage();
    if (frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Scaled already to the view's pixels; a frame of the size before a resize is stretched.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), frame);
}

void MirrorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (mirror_) mirror_->attach(this);
}

void MirrorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (mirror_) mirror_->detach(this);
}
