/*
 * Paints the prompt of an empty set and handles drags over it. An accepted drag sets `targeted_`,
 * which lightens the background; leaving or dropping clears it, and a drop then passes its data to
 * `dropped`.
 */
#include "app/tracklist/EmptySetPlaceholder.h"

#include "app/tracklist/FileDrop.h"
#include "app/widgets/Theme.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>

EmptySetPlaceholder::EmptySetPlaceholder(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

QString EmptySetPlaceholder::title() { return QCoreApplication::translate("TrackListView", "Drop tracks or folders here"); }

void EmptySetPlaceholder::setTargeted(bool targeted) {
    if (targeted_ == targeted) return;
    targeted_ = targeted;
    update();
}

void EmptySetPlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), targeted_ ? Theme::controlHover : Theme::window);
    const QFont font = Theme::font(17, QFont::Bold);
    const int symbol = 40;
    const int gap = 12;
    const int textHeight = QFontMetrics(font).height();
    // Centres symbol, gap and text as one block: in a height of 200 with text 20 high, the top is
    // (200 − 40 − 12 − 20) / 2 = 64 and the text starts at 116.
    const int top = (height() - symbol - gap - textHeight) / 2;

    // The symbol in the secondary text colour, tinted through its coverage.
    const qreal scale = devicePixelRatioF();
    // Sized in device pixels to stay sharp: at a scale of 2 it is 80 × 80, and the ratio set below
    // lets the drawing go on in 40 × 40 points.
    QImage image(QSize(symbol, symbol) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        // The scope ends this painter before the image is drawn.
        QPainter icon(&image);
        QSvgRenderer(QStringLiteral(":/icons/square.and.arrow.down.svg")).render(&icon, QRectF(0, 0, symbol, symbol));
        // `SourceIn` keeps the symbol's alpha and replaces its colour; transparent pixels stay
        // transparent.
        icon.setCompositionMode(QPainter::CompositionMode_SourceIn);
        icon.fillRect(QRectF(0, 0, symbol, symbol), Theme::secondaryText);
    }
    painter.drawImage(QPointF((width() - symbol) / 2.0, top), image);
    painter.setFont(font);
    painter.setPen(Theme::secondaryText);
    painter.drawText(QRect(0, top + symbol + gap, width(), textHeight), Qt::AlignCenter, title());
}

void EmptySetPlaceholder::dragEnterEvent(QDragEnterEvent* event) {
    // An enter event left unaccepted brings no drop here.
    if (event->mimeData() == nullptr || !FileDrop::accepts(*event->mimeData())) return;
    event->acceptProposedAction();
    setTargeted(true);
}

void EmptySetPlaceholder::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void EmptySetPlaceholder::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight is cleared here, ahead of the early
    // return.
    setTargeted(false);
    if (event->mimeData() == nullptr || !FileDrop::accepts(*event->mimeData())) return;
    event->acceptProposedAction();
    if (dropped) dropped(*event->mimeData());
}
