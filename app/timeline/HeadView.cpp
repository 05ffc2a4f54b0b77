/*
 * Paints a vertical marker line in a small overlay widget. `setFrame` keeps the fractional frame
 * and gives the widget whole-number geometry around it; `draw` uses the lost fraction to put the
 * line on the exact middle. The widget starts hidden, so its owner has to show it.
 */
#include "app/timeline/HeadView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <cmath>

HeadView::HeadView(Style style, const QColor& color, QWidget* parent) : QWidget(parent), style_(style), color_(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void HeadView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void HeadView::setFrame(const QRectF& frame) {
    frame_ = frame;
    const int left = static_cast<int>(std::floor(frame.x()));
    // A frame at x = 10.3, 18 wide, ends at 28.3: the widget starts at 10 and is 29 - 10 + 1 = 20
    // wide.
    setGeometry(left, static_cast<int>(std::floor(frame.y())), static_cast<int>(std::ceil(frame.right())) - left + 1,
                static_cast<int>(std::ceil(frame.height())));
}

void HeadView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter);
}

void HeadView::draw(QPainter& painter) {
    // The middle in widget coordinates: for that frame, 19.3 - 10 = 9.3.
    const qreal middle = frame_.center().x() - std::floor(frame_.x());
    const qreal height = this->height();
    painter.save();
    if (style_ == Style::head) {
        // The soft glow: the colour at 40 % fading out over 8 points on each side of the line.
        QColor glow = color_;
        glow.setAlphaF(color_.alphaF() * 0.4f);
        QColor clear = glow;
        clear.setAlphaF(0);
        // The 9 points are the line's half width of 1 plus 8 of glow.
        QLinearGradient gradient(middle - 9, 0, middle + 9, 0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(0.5, glow);
        gradient.setColorAt(1, clear);
        painter.fillRect(QRectF(middle - 9, 0, 18, height), gradient);
        painter.fillRect(QRectF(middle - 1, 0, 2, height), color_);
        // Turned on only now, so the fills above keep hard edges and just the triangle's slanted
        // sides are smoothed.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        const QPointF triangle[] = {{middle - 7, 0}, {middle + 7, 0}, {middle, 9}};
        painter.drawPolygon(triangle, 3);
    } else {
        QColor translucent = color_;
        translucent.setAlphaF(color_.alphaF() * 0.45f);
        QPen pen(translucent, 1);
        pen.setDashPattern({3, 3});
        painter.setPen(pen);
        painter.drawLine(QPointF(middle, 7), QPointF(middle, height));
        painter.setRenderHint(QPainter::Antialiasing);
        // The painter holds a copy of the pen, so the solid style needs another `setPen`.
        pen.setStyle(Qt::SolidLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The tip lies at y = 7, where the dashed line begins, which keeps the hollow triangle
        // free of dashes.
        const QPointF triangle[] = {{middle - 4.5, 0.5}, {middle + 4.5, 0.5}, {middle, 7}};
        painter.drawPolygon(triangle, 3);
    }
    painter.restore();
}
