#pragma once

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>
#include <QString>

// Small painting helpers the timeline's drawing files share.
namespace CanvasPaint {

// `color` with its alpha multiplied by `alpha`.
inline QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

// Text in the painter's font and pen with its top-left corner at `topLeft`.
inline void drawTextAt(QPainter& painter, const QPointF& topLeft, const QString& text) {
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(painter.font()).ascent()), text);
}

}  // namespace CanvasPaint
