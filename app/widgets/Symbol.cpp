/*
 * Renders an SVG resource in a single colour, either straight to a caller's painter or into the
 * pixmaps of an icon, which uses the first routine for each pixmap. A symbol that can't be loaded
 * draws nothing, so its icon holds transparent pixmaps.
 */
#include "app/widgets/Symbol.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

void drawSymbol(QPainter& painter, const QString& symbol, const QRectF& box, const QColor& color,
                qreal devicePixelRatio) {
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(symbol));
    if (!renderer.isValid()) return;
    // The symbol is drawn into an image in device pixels and tinted through its own coverage.
    const QSizeF drawn = renderer.defaultSize().scaled(box.size().toSize(), Qt::KeepAspectRatio);
    // A 20 × 10 symbol in a 16 × 16 box is drawn 16 × 8, which at a ratio of 2 takes 32 × 16
    // pixels.
    QImage icon((drawn * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (icon.isNull()) return;
    icon.fill(Qt::transparent);
    {
        QPainter iconPainter(&icon);
        iconPainter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&iconPainter);
        // SourceIn keeps the alpha already drawn and replaces the colour, so the SVG's own colours
        // don't show.
        iconPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        iconPainter.fillRect(icon.rect(), color);
    }
    icon.setDevicePixelRatio(devicePixelRatio);
    const QPointF topLeft(box.x() + (box.width() - drawn.width()) / 2, box.y() + (box.height() - drawn.height()) / 2);
    painter.drawImage(QRectF(topLeft, drawn), icon);
}

QIcon symbolIcon(const QString& symbol, const QColor& color, int size) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        // Set before the painter is made, so that both passes draw in the same logical
        // coordinates, 0 to `size`.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawSymbol(painter, symbol, QRectF(0, 0, size, size), color, ratio);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
