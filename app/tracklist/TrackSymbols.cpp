/*
 * Paints the table's small marks as vector shapes, each fitted into the centred square of the
 * rectangle it is given, and supplies the orange for highlighted tempos. The speaker, hourglass
 * and warning are laid out in units of a tenth of the square's side, so they scale with it, while
 * the star's points come from angles. Each drawing function saves and restores the painter, so
 * callers keep their pen, brush and render hints.
 */
#include "app/tracklist/TrackSymbols.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace TrackSymbols {

namespace {

// The centred square of `rect`, as origin and side.
QRectF square(const QRectF& rect) {
    // A 30 by 10 rectangle gives a square of side 10 that starts 10 from the left.
    const qreal side = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

}  // namespace

QColor orange() { return QColor::fromRgbF(1.0f, 0.584f, 0.0f); }

void speaker(QPainter& painter, const QRectF& rect, const QColor& color) {
    const QRectF s = square(rect);
    const qreal u = s.width() / 10;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(s.left() + 0.5 * u, s.top() + 3.5 * u);
    body.lineTo(s.left() + 2.5 * u, s.top() + 3.5 * u);
    body.lineTo(s.left() + 5 * u, s.top() + 1 * u);
    body.lineTo(s.left() + 5 * u, s.top() + 9 * u);
    body.lineTo(s.left() + 2.5 * u, s.top() + 6.5 * u);
    body.lineTo(s.left() + 0.5 * u, s.top() + 6.5 * u);
    body.closeSubpath();
    painter.fillPath(body, color);
    // The pen stays at least 1 wide, so the waves remain visible when the symbol is tiny.
    QPen pen(color, std::max<qreal>(1, u));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF centre(s.left() + 5 * u, s.center().y());
    // Angles are in sixteenths of a degree, counted from three o'clock, so each arc spans 45
    // degrees either side of it and opens away from the body. The larger one reaches 9 units
    // across, which leaves room for half the pen.
    for (const qreal radius : {2.0 * u, 4.0 * u})
        painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), -45 * 16, 90 * 16);
    painter.restore();
}

void star(QPainter& painter, const QRectF& rect, bool filled, const QColor& color) {
    const QRectF s = square(rect);
    // The upper tip reaches the full radius but the lower two only about 0.81 of it, so the centre
    // moves down a little to make the star look centred.
    const QPointF centre(s.center().x(), s.center().y() + s.height() * 0.04);
    const qreal outer = s.width() / 2;
    const qreal inner = outer * 0.45;
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
        // Starts straight up, as y grows downwards, and turns 36 degrees a step; even steps are
        // tips and odd ones notches, which makes five points.
        const qreal angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0) path.moveTo(point);
        else path.lineTo(point);
    }
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (filled) {
        painter.fillPath(path, color);
    } else {
        painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

void hourglass(QPainter& painter, const QRectF& rect, const QColor& color) {
    const QRectF s = square(rect);
    const qreal u = s.width() / 10;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, std::max<qreal>(1, u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(s.left() + 2 * u, s.top() + 1 * u), QPointF(s.left() + 8 * u, s.top() + 1 * u));
    painter.drawLine(QPointF(s.left() + 2 * u, s.top() + 9 * u), QPointF(s.left() + 8 * u, s.top() + 9 * u));
    // The open path crosses itself in the middle: down one diagonal, along the bottom and up the
    // other. The upper bar drawn above closes the top.
    QPainterPath glass;
    glass.moveTo(s.left() + 3 * u, s.top() + 1 * u);
    glass.lineTo(s.left() + 7 * u, s.top() + 9 * u);
    glass.lineTo(s.left() + 3 * u, s.top() + 9 * u);
    glass.lineTo(s.left() + 7 * u, s.top() + 1 * u);
    painter.drawPath(glass);
    painter.restore();
}

void warning(QPainter& painter, const QRectF& rect, const QColor& color) {
    const QRectF s = square(rect);
    const qreal u = s.width() / 10;
    QPainterPath triangle;
    triangle.moveTo(s.center().x(), s.top() + 0.5 * u);
    triangle.lineTo(s.right() - 0.2 * u, s.bottom() - 0.8 * u);
    triangle.lineTo(s.left() + 0.2 * u, s.bottom() - 0.8 * u);
    triangle.closeSubpath();
    QPainterPath mark;
    mark.addRect(QRectF(s.center().x() - 0.5 * u, s.top() + 3.5 * u, u, 3 * u));
    mark.addRect(QRectF(s.center().x() - 0.5 * u, s.top() + 7.2 * u, u, u));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The exclamation mark is cut out of the triangle rather than painted over it, so whatever
    // lies behind, such as a stripe or the selection, shows through.
    painter.fillPath(triangle.subtracted(mark), color);
    painter.restore();
}

}  // namespace TrackSymbols
