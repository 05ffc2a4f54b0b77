#include "app/widgets/KeyChip.h"

#include "app/widgets/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace {

// The chip: the key's colour in a rounded rectangle filling the widget, the key's text
// centred in black at 80 %.
void drawChip(QWidget& widget, const CamelotKey& key, qreal cornerRadius, qreal textPoints) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget.rect()), cornerRadius, cornerRadius);
    painter.fillPath(path, Theme::color(key));
    painter.setFont(Theme::font(textPoints, QFont::Bold));
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.8f));
    painter.drawText(QRectF(widget.rect()), Qt::AlignCenter, QString::fromStdString(key.description()));
}

}  // namespace

KeyChip::KeyChip(std::optional<CamelotKey> key, QWidget* parent) : QWidget(parent), key_(std::move(key)) {
    setFixedSize(36, 18);
}

void KeyChip::setKey(std::optional<CamelotKey> key) {
    if (key_ == key) return;
    key_ = std::move(key);
    update();
}

QSize KeyChip::sizeHint() const {
    return {36, 18};
}

void KeyChip::paintEvent(QPaintEvent*) {
    if (key_) drawChip(*this, *key_, 4, 10);
}

SmallKeyChip::SmallKeyChip(std::optional<CamelotKey> key, QWidget* parent) : QWidget(parent) {
    setFixedSize(26, 14);
    setKey(std::move(key));
}

void SmallKeyChip::setKey(std::optional<CamelotKey> key) {
    key_ = std::move(key);
    // A hidden widget takes no room (and no spacing) in a layout; a chip that gets its key
    // back shows again only if it was hidden for lack of one.
    if (!key_) {
        hide();
    } else if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide) && parentWidget() != nullptr) {
        show();
    }
    updateGeometry();
    update();
}

QSize SmallKeyChip::sizeHint() const {
    return key_ ? QSize(26, 14) : QSize(0, 0);
}

void SmallKeyChip::paintEvent(QPaintEvent*) {
    if (key_) drawChip(*this, *key_, 3, 10);
}
