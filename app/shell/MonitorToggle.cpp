/*
 * Draws a capsule-shaped switch and runs a callback when it is clicked. State flows one way: a
 * click only runs the action, and the colours and checked flag change when `setOn` is called from
 * outside. Measuring, painting and hit testing rest on the same margin and padding constants and
 * the same label font, so a change to one of these moves all three together.
 */
#include "app/shell/MonitorToggle.h"

#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace {

constexpr qreal togglePadding = 16;
constexpr qreal spacing = 6;
// The symbol as the system draws it in an 11-point semibold font.
constexpr qreal monitorSymbolSide = 13;

QString label() { return QObject::tr("Monitor").toUpper(); }

}  // namespace

MonitorToggle::MonitorToggle(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
    // Tab reaches it; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    // Accessibility reports the checked state as selected; a click never flips it itself.
    setCheckable(true);
    setAccessibleName(QObject::tr("Monitor"));
    // The size is measured once, here; a label or font that changed later would need this call
    // again.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

QFont MonitorToggle::labelFont() const {
    QFont font = Theme::font(10, QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

QSize MonitorToggle::sizeHint() const {
    const qreal text = QFontMetricsF(labelFont()).horizontalAdvance(label());
    // The fixed parts add up to 67, so a label 50.3 wide gives 117.3, rounded up to 118 so that
    // the text is not cut.
    const qreal width = togglePadding + monitorSymbolSide + spacing + text + togglePadding + 2 * outerMargin;
    return {int(std::ceil(width)), capsuleHeight};
}

QRectF MonitorToggle::capsule() const {
    return QRectF(outerMargin, 0, width() - 2 * outerMargin, capsuleHeight);
}

void MonitorToggle::setOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    // Keeps the checked flag equal to `isOn_`. `setChecked` emits `toggled` but not `clicked`, so
    // the action may call `setOn` without running itself again.
    setChecked(on);
    update();
}

void MonitorToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = capsule();
    const qreal radius = bounds.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    if (isOn_) {
        painter.fillPath(shape, Theme::monitor);
    } else {
        QColor border = Theme::monitor;
        border.setAlphaF(0.35f);
        QPainterPath inside;
        // A stroke straddles its path, so the path sits half a unit inside: on the 28-high capsule
        // it runs from 0.5 to 27.5 and the 1-wide border covers 0 to 28.
        const QRectF inset = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        inside.addRoundedRect(inset, inset.height() / 2, inset.height() / 2);
        painter.strokePath(inside, QPen(border, 1));
    }
    const QColor color = isOn_ ? Theme::window : Theme::monitor;
    const QRectF symbol(bounds.left() + togglePadding, bounds.center().y() - monitorSymbolSide / 2, monitorSymbolSide, monitorSymbolSide);
    drawSymbol(painter, QStringLiteral("headphones"), symbol, color, devicePixelRatioF());
    painter.setFont(labelFont());
    painter.setPen(color);
    const QRectF text(symbol.right() + spacing, bounds.top(), bounds.right() - togglePadding - symbol.right() - spacing,
                      bounds.height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, label());
}

// The base class would flip the checked flag here before `clicked` is emitted. If the action then
// left the mode off, `setOn(false)` would return early because `isOn_` is still false, and the
// flag would stay wrongly set.
void MonitorToggle::nextCheckState() {}

bool MonitorToggle::hitButton(const QPoint& position) const {
    const QRectF bounds = capsule();
    QPainterPath shape;
    shape.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    // Tests the pixel's centre against the rounded shape, so the side margins and corners do not
    // click. Pixel (8, 0) becomes (8.5, 0.5), about 19 from the left arc's centre at (22, 14) and
    // so outside its radius of 14.
    return shape.contains(QPointF(position) + QPointF(0.5, 0.5));
}
