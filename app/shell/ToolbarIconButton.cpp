/*
 * Paints a capsule with a centred symbol, both coloured by the on/off flag and the optional tint.
 * A click runs the stored action but leaves the flag alone: the state shown changes only through
 * setOn(), so the owner has to report it back.
 */
#include "app/shell/ToolbarIconButton.h"

#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace {

// The symbol as the system draws it in a 13-point medium font.
constexpr qreal iconSymbolSide = 15;

}  // namespace

ToolbarIconButton::ToolbarIconButton(const QString& title, const QString& symbol, std::optional<QColor> tint,
                                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), tint_(tint) {
    setFixedSize(sizeHint());
    // Tab reaches it; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    setTitle(title);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// No repaint is requested, since the title reaches only accessibility, never the painter.
void ToolbarIconButton::setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title);
}

void ToolbarIconButton::setOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    update();
}

QColor ToolbarIconButton::foreground() const {
    if (!isOn_) return Theme::secondaryText;
    return tint_.value_or(Theme::text);
}

QColor ToolbarIconButton::fill() const {
    if (!isOn_) return Qt::transparent;
    // A tint colours fill and symbol alike; without one, the two fall back to separate theme
    // colours.
    if (!tint_) return Theme::control;
    QColor color = *tint_;
    color.setAlphaF(0.16f);
    return color;
}

void ToolbarIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, buttonWidth, buttonHeight);
    QPainterPath capsule;
    // Half the height as radius, 13, makes the ends full half circles.
    capsule.addRoundedRect(bounds, buttonHeight / 2.0, buttonHeight / 2.0);
    painter.fillPath(capsule, fill());
    // The margins are (34 - 15) / 2 = 9.5 and (26 - 15) / 2 = 5.5.
    const QRectF box((buttonWidth - iconSymbolSide) / 2, (buttonHeight - iconSymbolSide) / 2, iconSymbolSide, iconSymbolSide);
    drawSymbol(painter, symbol_, box, foreground(), devicePixelRatioF());
}
