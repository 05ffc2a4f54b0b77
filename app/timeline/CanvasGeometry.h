#pragma once

#include <QPointF>
#include <QRectF>

// The canvas's fixed measures and the hit test its source files share.
namespace CanvasGeometry {

// The zoom's limits, in points per second of set time.
inline constexpr double minimumPointsPerSecond = 0.02;
inline constexpr double maximumPointsPerSecond = 400;
// The bar ruler's height above the lanes.
inline constexpr qreal rulerHeight = 24;
// A clip's header height above its body.
inline constexpr qreal headerHeight = 20;
// Where a followed playhead stands, as a part of the visible width from the left.
inline constexpr qreal followPoint = 1.0 / 6;

// A clip's body: its rectangle without the header.
inline QRectF bodyOf(const QRectF& clipRect) {
    return clipRect.adjusted(0, headerHeight, 0, 0);
}

// QRectF::contains leaves out the right and bottom edges only for empty rectangles; the
// canvas's zones include every edge.
inline bool within(const QRectF& rect, const QPointF& point) {
    return point.x() >= rect.left() && point.x() <= rect.right() && point.y() >= rect.top() && point.y() <= rect.bottom();
}

}  // namespace CanvasGeometry
