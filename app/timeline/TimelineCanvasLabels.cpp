#include "app/timeline/TimelineCanvas.h"

#include "app/widgets/Theme.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The warning colour of a track stretched too far from its own tempo.
const QColor stretchWarning = QColor::fromRgb(255, 159, 10);

// Text drawn with its top-left corner at `origin`, on one line.
void drawTextAt(QPainter& painter, const QPointF& origin, const QString& text, const QFont& font, const QColor& color) {
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(origin, QSizeF(metrics.horizontalAdvance(text), metrics.height())),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// A key chip whose right edge is at `right`: the key's colour behind its Camelot text.
// Gives the chip's left edge.
qreal drawKeyChip(QPainter& painter, const CamelotKey& key, qreal right, qreal top, qreal opacity) {
    const QFont font = Theme::font(10, QFont::Bold);
    const QString label = QString::fromStdString(key.description());
    const qreal width = QFontMetricsF(font).horizontalAdvance(label) + 10;
    const QRectF chip(right - width, top + 3, width, 14);
    QColor fill = Theme::color(key);
    fill.setAlphaF(static_cast<float>(opacity));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(chip, 3, 3);
    painter.fillPath(path, fill);
    painter.restore();
    drawTextAt(painter, chip.topLeft() + QPointF(5, 1), label, font, QColor::fromRgbF(0, 0, 0, 0.8f));
    return chip.left();
}

QString infoText(const TimelineClip& clip, double& stretch) {
    QStringList parts;
    stretch = 0;
    if (clip.bpm) {
        stretch = (clip.setBPM / *clip.bpm - 1) * 100;
        parts << QString::asprintf("%.1f", *clip.bpm) << QString::asprintf("%+.1f%%", stretch);
    }
    if (clip.energy) parts << QStringLiteral("E%1").arg(*clip.energy);
    return parts.join(QStringLiteral("  "));
}

// The title in its strong face, then the artist after two spaces, cut at the end with an
// ellipsis when too long, so the artist goes first.
void drawTitleLine(QPainter& painter, const TimelineClip& clip, const QRectF& rect) {
    if (rect.width() <= 0) return;
    const QFont titleFont = Theme::font(11, QFont::DemiBold);
    const QFont artistFont = Theme::font(11);
    const QFontMetricsF titleMetrics(titleFont);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    const qreal titleWidth = titleMetrics.horizontalAdvance(clip.title);
    if (titleWidth > rect.width()) {
        drawTextAt(painter, rect.topLeft(), titleMetrics.elidedText(clip.title, Qt::ElideRight, rect.width()), titleFont,
                   Theme::text);
    } else {
        drawTextAt(painter, rect.topLeft(), clip.title, titleFont, Theme::text);
        if (clip.artist) {
            const QString rest = QFontMetricsF(artistFont).elidedText(QStringLiteral("  ") + *clip.artist, Qt::ElideRight,
                                                                      rect.width() - titleWidth);
            drawTextAt(painter, rect.topLeft() + QPointF(titleWidth, 0), rest, artistFont, Theme::secondaryText);
        }
    }
    painter.restore();
}

}  // namespace

void TimelineCanvas::drawCentered(QPainter& painter, const QString& text, const QRectF& rect, const QColor& color) {
    const QFont font = Theme::font(11);
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(text);
    if (!(rect.width() > width + 8)) return;
    painter.save();
    drawTextAt(painter, QPointF(rect.center().x() - width / 2, rect.center().y() - metrics.height() / 2), text, font, color);
    painter.restore();
}

void TimelineCanvas::drawHeader(QPainter& painter, const TimelineClip& clip, const QRectF& rect) {
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, QColor::fromRgbF(0, 0, 0, 0.25f));
    qreal limit = rect.right() - 6;
    if (rect.width() >= 150) {
        if (rect.width() >= 220 && clip.nextKey) {
            const qreal chipLeft = drawKeyChip(painter, *clip.nextKey, limit, rect.top(), 0.75);
            const QFont arrowFont = Theme::font(10);
            const QString arrow = QStringLiteral("→");
            const qreal arrowWidth = QFontMetricsF(arrowFont).horizontalAdvance(arrow);
            drawTextAt(painter, QPointF(chipLeft - 5 - arrowWidth, rect.top() + 4), arrow, arrowFont, Theme::secondaryText);
            limit = chipLeft - 5 - arrowWidth - 6;
        }
        double stretch = 0;
        const QString info = infoText(clip, stretch);
        const QFont infoFont = Theme::font(10, QFont::Medium);
        const qreal infoWidth = QFontMetricsF(infoFont).horizontalAdvance(info);
        drawTextAt(painter, QPointF(limit - infoWidth, rect.top() + 4), info, infoFont,
                   std::abs(stretch) > 6 ? stretchWarning : Theme::secondaryText);
        limit -= infoWidth;
        if (clip.key) limit = drawKeyChip(painter, *clip.key, limit - 6, rect.top(), 1);
        limit -= 6;
    }
    drawTitleLine(painter, clip, QRectF(rect.left() + 6, rect.top() + 3, std::max<qreal>(0, limit - rect.left() - 6), 15));
    painter.restore();
}

std::vector<TimelineCanvas::Overlap> TimelineCanvas::overlaps(const TimelineClip& clip) {
    std::vector<Overlap> result;
    const PlacedEntry& placed = clip.placed;
    if (!clip.isFirst && placed.overlapBars >= 1) {
        result.push_back({{0, static_cast<double>(placed.overlapBars)}, {placed.id, true}});
    }
    if (clip.next && clip.next->overlapBars >= 1) {
        result.push_back({{static_cast<double>(clip.next->startBar - placed.startBar),
                           static_cast<double>(placed.cueOutBar - placed.cueInBar)},
                          {clip.next->id, false}});
    }
    return result;
}

TimelineCanvas::SwapTag TimelineCanvas::swapTag(const SwapMarker& marker, const QRectF& area) {
    SwapTag tag;
    double factor = 0;
    switch (marker.band) {
    case SwapBand::low: tag.label = QStringLiteral("LOW"); factor = 1; break;
    case SwapBand::mid: tag.label = QStringLiteral("MID"); factor = 0.5; break;
    case SwapBand::high: tag.label = QStringLiteral("HIGH"); factor = 0; break;
    }
    tag.font = Theme::font(8, QFont::ExtraBold);
    tag.color = Qt::black;
    const QFontMetricsF metrics(tag.font);
    const qreal width = metrics.horizontalAdvance(tag.label) + 6;
    const qreal height = metrics.height() + 6;
    const qreal left = area.left() + 2;
    const qreal x = std::clamp(marker.x - width / 2, left, std::max(left, area.right() - width - 2));
    const qreal y = area.top() + 8 + 6 + std::max<qreal>(0, (area.height() - 8) - 12 - height) * factor;
    tag.rect = QRectF(x, y, width, height);
    return tag;
}
