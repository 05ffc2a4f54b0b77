/*
 * Draws the text parts of a clip (centred labels, header, swap tags) and works out which bars of a
 * clip overlap its neighbours. The header is done in two passes: headerLayout measures and places
 * the items without a painter, and drawHeader paints just those that got a place. Both passes take
 * their fonts from the same small helpers, so measured and drawn widths agree. overlaps and
 * swapTag draw nothing: they return geometry that is also used for hit tests and scrolling, so a
 * change there moves what the pointer can grab as well.
 */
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
void drawTextInFontAt(QPainter& painter, const QPointF& origin, const QString& text, const QFont& font, const QColor& color) {
    // The box is exactly as wide and high as the measured text, so aligning it top left puts the
    // text at the origin. The font and pen stay set on the painter afterwards; a caller that needs
    // the old ones must wrap the call in save and restore.
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(origin, QSizeF(metrics.horizontalAdvance(text), metrics.height())),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

QFont chipFont() {
    return Theme::font(10, QFont::Bold);
}

QString keyText(const CamelotKey& key) {
    return QString::fromStdString(key.description());
}

// A key chip whose right edge is at `right`.
QRectF keyChipRect(const CamelotKey& key, qreal right, qreal top) {
    // The extra 10 is 5 points of padding on each side and pairs with the 5 point text offset in
    // drawKeyChip; change both together. A text 18 wide gives a chip 28 wide, so with right at 300
    // it starts at 272.
    const qreal width = QFontMetricsF(chipFont()).horizontalAdvance(keyText(key)) + 10;
    return QRectF(right - width, top + 3, width, 14);
}

// The key's colour behind its Camelot text.
void drawKeyChip(QPainter& painter, const CamelotKey& key, const QRectF& chip, qreal opacity) {
    // The opacity applies to the fill alone; the text on top keeps its own fixed alpha, so a
    // fainter chip stays readable.
    QColor fill = Theme::color(key);
    fill.setAlphaF(static_cast<float>(opacity));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(chip, 3, 3);
    painter.fillPath(path, fill);
    painter.restore();
    drawTextInFontAt(painter, chip.topLeft() + QPointF(5, 1), keyText(key), chipFont(), QColor::fromRgbF(0, 0, 0, 0.8f));
}

QFont infoFont() {
    return Theme::font(10, QFont::Medium);
}
QFont arrowFont() {
    return Theme::font(10);
}
QFont titleFont() {
    return Theme::font(11, QFont::DemiBold);
}
QFont artistFont() {
    return Theme::font(11);
}
const QString arrowText = QStringLiteral("→");

}  // namespace

// Draws nothing unless the rectangle is more than 8 points wider than the text, so a label is
// dropped whole instead of being cut or touching the edges. A text 40 wide needs a rectangle wider
// than 48.
void TimelineCanvas::drawCentered(QPainter& painter, const QString& text, const QRectF& rect, const QColor& color) {
    const QFont font = Theme::font(11);
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(text);
    if (!(rect.width() > width + 8)) return;
    painter.save();
    drawTextInFontAt(painter, QPointF(rect.center().x() - width / 2, rect.center().y() - metrics.height() / 2), text, font, color);
    painter.restore();
}

// Places items from the right edge leftwards, with `limit` moving left past each one; the title
// gets what remains. Below 150 points there is just the title, from 150 the info text and key are
// added, and from 220 the next key with its arrow.
TimelineCanvas::HeaderLayout TimelineCanvas::headerLayout(const TimelineClip& clip, const QRectF& rect) {
    HeaderLayout layout;
    // The right edge the next item to the left may reach.
    qreal limit = rect.right() - 6;
    if (rect.width() >= 150) {
        if (rect.width() >= 220 && clip.nextKey) {
            // The chip and the arrow are set together, and drawHeader relies on that: it reads the
            // arrow whenever the chip is there.
            layout.nextKeyChip = keyChipRect(*clip.nextKey, limit, rect.top());
            const QFontMetricsF arrowMetrics(arrowFont());
            const qreal arrowWidth = arrowMetrics.horizontalAdvance(arrowText);
            layout.arrow = QRectF(layout.nextKeyChip->left() - 5 - arrowWidth, rect.top() + 4, arrowWidth, arrowMetrics.height());
            limit = layout.arrow->left() - 6;
        }
        QStringList parts;
        double stretch = 0;
        if (clip.bpm) {
            // The stretch is the set tempo relative to the track's own, in percent: 126 against
            // 120 gives (1.05 - 1) * 100, shown as "+5.0%". Without a tempo it stays 0, which also
            // keeps the colour normal.
            stretch = (clip.setBPM / *clip.bpm - 1) * 100;
            parts << QString::asprintf("%.1f", *clip.bpm) << QString::asprintf("%+.1f%%", stretch);
        }
        if (clip.energy) parts << QStringLiteral("E%1").arg(*clip.energy);
        layout.infoText = parts.join(QStringLiteral("  "));
        // A set tempo exactly 6 % off gives 6.000…01 in binary; that still counts as 6.
        layout.infoColor = std::abs(stretch) > 6 + 1e-9 ? stretchWarning : Theme::secondaryText;
        const QFontMetricsF infoMetrics(infoFont());
        const qreal infoWidth = infoMetrics.horizontalAdvance(layout.infoText);
        layout.info = QRectF(limit - infoWidth, rect.top() + 4, infoWidth, infoMetrics.height());
        // With neither tempo nor energy the info text is empty and its width 0, so the key chip
        // moves right into its place.
        limit -= infoWidth;
        if (clip.key) {
            layout.keyChip = keyChipRect(*clip.key, limit - 6, rect.top());
            limit = layout.keyChip->left();
        }
        // Leaves a gap before the title, whether the last item placed was the key chip or the info
        // text.
        limit -= 6;
    }
    // The width stops at 0 when the items use up the header, and drawHeader then skips the title.
    // A header 100 wide shows no other items, so the limit is 94 and the title gets 88.
    layout.titleLine = QRectF(rect.left() + 6, rect.top() + 3, std::max<qreal>(0, limit - rect.left() - 6), 15);

    // One line cut at its end, so the artist goes before the title.
    const QFontMetricsF titleMetrics(titleFont());
    const qreal room = layout.titleLine.width();
    const qreal titleWidth = titleMetrics.horizontalAdvance(clip.title);
    // When the title alone doesn't fit, it is shortened and the artist stays empty. Otherwise the
    // artist gets the room left over: 88 points with a title 60 wide leave 28, including the two
    // spaces that separate them.
    if (titleWidth > room) {
        layout.title = titleMetrics.elidedText(clip.title, Qt::ElideRight, room);
    } else {
        layout.title = clip.title;
        if (clip.artist) {
            layout.artist = QFontMetricsF(artistFont()).elidedText(QStringLiteral("  ") + *clip.artist, Qt::ElideRight,
                                                                   room - titleWidth);
        }
    }
    return layout;
}

// Reads the clip's keys through the layout: a chip is set only when the clip has that key, so the
// chip's presence is what allows the key to be dereferenced.
void TimelineCanvas::drawHeader(QPainter& painter, const TimelineClip& clip, const QRectF& rect) {
    const HeaderLayout layout = headerLayout(clip, rect);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, QColor::fromRgbF(0, 0, 0, 0.25f));
    if (layout.nextKeyChip) {
        drawKeyChip(painter, *clip.nextKey, *layout.nextKeyChip, 0.75);
        drawTextInFontAt(painter, layout.arrow->topLeft(), arrowText, arrowFont(), Theme::secondaryText);
    }
    if (layout.info) drawTextInFontAt(painter, layout.info->topLeft(), layout.infoText, infoFont(), layout.infoColor);
    if (layout.keyChip) drawKeyChip(painter, *clip.key, *layout.keyChip, 1);
    if (layout.titleLine.width() > 0) {
        // Narrows the clip a second time, so title and artist can't run into the items on their
        // right.
        painter.setClipRect(layout.titleLine, Qt::IntersectClip);
        drawTextInFontAt(painter, layout.titleLine.topLeft(), layout.title, titleFont(), Theme::text);
        // Measures the title as laid out, possibly shortened, because the artist starts where the
        // drawn title ends.
        const qreal titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(layout.title);
        drawTextInFontAt(painter, layout.titleLine.topLeft() + QPointF(titleWidth, 0), layout.artist, artistFont(),
                   Theme::secondaryText);
    }
    painter.restore();
}

// Returns up to two regions, in bars counted from the clip's left edge, each with the fade that
// shapes it. The first is where the clip comes in over an earlier one, the second where the next
// one comes in over it.
std::vector<TimelineCanvas::Overlap> TimelineCanvas::overlaps(const TimelineClip& clip) {
    std::vector<Overlap> result;
    const PlacedEntry& placed = clip.placed;
    if (!clip.isFirst && placed.overlapBars >= 1) {
        result.push_back({{0, static_cast<double>(placed.overlapBars)}, {placed.id, true}});
    }
    if (clip.next && clip.next->overlapBars >= 1) {
        // From the next clip's start to this clip's end. With starts at 100 and 132 and cues at 8
        // and 48, the region runs from bar 32 to bar 40. The fade carries the next clip's ID,
        // because a transition is named by the track it leads into.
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
    // Centres the tag on its marker but keeps it 2 points inside the area. The inner max matters
    // when the area is narrower than the tag: std::clamp requires a lower bound no greater than
    // the upper one.
    const qreal x = std::clamp(marker.x - width / 2, left, std::max(left, area.right() - width - 2));
    // Spreads the bands over the free height: high at the top, mid halfway, low at the bottom, so
    // tags of swaps at the same bar stay apart. In an area 100 high with a tag 16 high, 64 points
    // are free and the tags start 14, 46 and 78 below the top. A low area leaves 0 free and the
    // tags coincide.
    const qreal y = area.top() + 8 + 6 + std::max<qreal>(0, (area.height() - 8) - 12 - height) * factor;
    tag.rect = QRectF(x, y, width, height);
    return tag;
}
