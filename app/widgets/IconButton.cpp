#include "app/widgets/IconButton.h"

#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace {

constexpr qreal cornerRadius = 6;
// The symbol's size relative to the button, as the system draws a symbol in a font of that
// share of the button's size.
constexpr qreal symbolScale = 0.43;

QPainterPath shape(const QRectF& bounds) {
    QPainterPath path;
    path.addRoundedRect(bounds, cornerRadius, cornerRadius);
    return path;
}

}  // namespace

IconButton::IconButton(const QString& title, const QString& symbol, const QColor& tint, qreal size, std::function<void()> action,
                       QWidget* parent)
    : QAbstractButton(parent), title_(title), symbol_(symbol), tint_(tint), size_(size), action_(std::move(action)) {
    setFixedSize(sizeHint());
    setAccessibleName(title);
    // Tab reaches it; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

QColor IconButton::foreground() const {
    return isEnabled() ? tint_ : Theme::tertiaryText;
}

QSize IconButton::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, size_, size_);
    painter.fillPath(shape(bounds), hovering_ ? Theme::controlHover : Theme::field);

    // The symbol keeps its proportions inside a square of the symbol size, centred.
    const qreal side = size_ * symbolScale;
    drawSymbol(painter, symbol_, QRectF((size_ - side) / 2, (size_ - side) / 2, side, side), foreground(),
               devicePixelRatioF());
}

void IconButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool IconButton::hitButton(const QPoint& position) const {
    return shape(QRectF(0, 0, size_, size_)).contains(QPointF(position) + QPointF(0.5, 0.5));
}

void IconButton::setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title);
}

void IconButton::setTint(const QColor& tint) {
    if (tint_ == tint) return;
    tint_ = tint;
    update();
}
