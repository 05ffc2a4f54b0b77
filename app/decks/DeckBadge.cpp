/*
 * Paints a deck letter on a rounded square of fixed size, from a lane and an on-air flag set once
 * at construction. The lane picks the colour and the letter, the flag picks fill or outline.
 */
#include "app/decks/DeckBadge.h"

#include "app/widgets/Theme.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

DeckBadge::DeckBadge(int lane, bool onAir, QWidget* parent) : QWidget(parent), lane_(lane), onAir_(onAir) {
    setFixedSize(34, 34);
}

QString DeckBadge::label() const {
    return lane_ == 0 ? QCoreApplication::translate("DeckBadge", "A") : QCoreApplication::translate("DeckBadge", "B");
}

void DeckBadge::paintEvent(QPaintEvent*) {
    const QColor deck = Theme::decks.at(lane_ == 0 ? 0 : 1);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    if (onAir_) {
        QPainterPath path;
        path.addRoundedRect(frame, 8, 8);
        painter.fillPath(path, deck);
    } else {
        // The 2-point border runs inside the edge, so the badge never grows past its square.
        painter.setPen(QPen(deck, 2));
        painter.setBrush(Qt::NoBrush);
        // The inset of 1 puts the middle of the 2-point pen one point inside the edge, so the
        // stroke covers points 0 to 2. The radius drops from 8 to 7 with it, which keeps the outer
        // curve that of the filled badge.
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 7, 7);
    }
    // On a filled badge a letter in the deck colour would vanish into its background.
    painter.setPen(onAir_ ? Theme::window : deck);
    painter.setFont(Theme::font(16, QFont::ExtraBold));
    painter.drawText(frame, Qt::AlignCenter, label());
}
