/*
 * Paints a key as a filled, rounded rectangle with its text, through one static routine that the
 * widgets' paint event shares with outside callers. The two chip classes fix the size and differ
 * in `setKey`: one only repaints, the other also hides or shows itself and has its layout
 * recomputed.
 */
#include "app/widgets/KeyChip.h"

#include "app/widgets/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <utility>

KeyChipView::KeyChipView(QSize size, qreal cornerRadius, std::optional<CamelotKey> key, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), chipSize_(size), cornerRadius_(cornerRadius) {
    setFixedSize(size);
}

void KeyChipView::paintEvent(QPaintEvent*) {
    if (!key_) return;
    QPainter painter(this);
    paint(painter, QRectF(rect()), cornerRadius_, key_);
}

void KeyChipView::paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, const std::optional<CamelotKey>& key) {
    if (!key) return;
    // The painter may be a caller's, so its render hint, font and pen are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(path, Theme::color(*key));
    painter.setFont(Theme::font(10, QFont::Bold));
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.8f));
    painter.drawText(rect, Qt::AlignCenter, QString::fromStdString(key->description()));
    painter.restore();
}

KeyChip::KeyChip(std::optional<CamelotKey> key, QWidget* parent) : KeyChipView(QSize(36, 18), 4, std::move(key), parent) {}

void KeyChip::setKey(std::optional<CamelotKey> key) {
    if (key_ == key) return;
    key_ = std::move(key);
    update();
}

SmallKeyChip::SmallKeyChip(std::optional<CamelotKey> key, QWidget* parent)
    : KeyChipView(QSize(26, 14), 3, std::nullopt, parent) {
    // Goes through `setKey` so that a chip made without a key is explicitly hidden from the start.
    setKey(std::move(key));
}

void SmallKeyChip::setKey(std::optional<CamelotKey> key) {
    key_ = std::move(key);
    // A chip that gets its key back shows again only if it was hidden for lack of one.
    if (!key_) {
        hide();
    } else if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide) && parentWidget() != nullptr) {
        // A chip not yet shown counts as hidden too, but without the explicit mark it is left to
        // appear with its parent. Without a parent, `show` would open it as a window.
        show();
    }
    updateGeometry();
    update();
}
