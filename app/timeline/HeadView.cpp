#include "app/timeline/HeadView.h"

#include <QPainter>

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
    setGeometry(left, static_cast<int>(std::floor(frame.y())), static_cast<int>(std::ceil(frame.right())) - left + 1,
                static_cast<int>(std::ceil(frame.height())));
}

void HeadView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter);
}

void HeadView::draw(QPainter& painter) {
    const qreal middle = frame_.center().x() - std::floor(frame_.x());
    if (style_ == Style::head) {
        painter.fillRect(QRectF(middle - 1, 0, 2, height()), color_);
    } else {
        QColor translucent = color_;
        translucent.setAlphaF(color_.alphaF() * 0.45f);
        painter.fillRect(QRectF(middle - 0.5, 0, 1, height()), translucent);
    }
}
