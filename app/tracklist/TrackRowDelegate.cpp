/*
 * Draws the track table cell by cell and turns a click on the stars into a rating change. `paint`
 * takes the row from the model, lays down the stripe and the dimming, then passes the cell's
 * content rectangle to the static `paintCell`, which picks a drawing helper by column. The text
 * helpers leave their font and pen set on the painter, and the save and restore in `paint` contain
 * that. The delegate keeps no row data: `editorEvent` only asks the model to rate, and painting
 * reads the model's rows again.
 */
#include "app/tracklist/TrackRowDelegate.h"

#include "app/decks/EnergyChip.h"
#include "app/tracklist/TrackColumns.h"
#include "app/tracklist/TrackListModel.h"
#include "app/tracklist/TrackSymbols.h"
#include "app/widgets/KeyChip.h"
#include "app/widgets/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A rectangle of `size` centred in `rect`.
QRectF centred(const QRect& rect, QSizeF size) {
    // `QRect::center()` names a whole pixel, and the added half moves to that pixel's middle. For
    // x from 0 and a width of 11 it gives 5, so 5.5, the exact centre.
    return QRectF(rect.center().x() + 0.5 - size.width() / 2, rect.center().y() + 0.5 - size.height() / 2, size.width(),
                  size.height());
}

// One line of text in `rect`, elided at its end when it does not fit.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment alignment) {
    painter.setFont(font);
    painter.setPen(color);
    // Measured with the font set on the painter above, so the elided text fits the width it is
    // drawn in.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    // `TextSingleLine` turns a line break inside a tag into a space, which keeps the text on one
    // line.
    painter.drawText(rect, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void paintTitle(QPainter& painter, const TrackRow& row, const QRect& content) {
    QRectF rect(content);
    if (row.part) {
        // The bars keep their full width; the title gives way.
        const QFont font = Theme::font(11);
        const QString part = row.partText();
        const qreal width = QFontMetricsF(font).horizontalAdvance(part);
        const qreal title = QFontMetricsF(Theme::font(13, QFont::Medium)).horizontalAdvance(row.title);
        // In a 200 wide cell with 60 wide bars, a 180 wide title is cut to 134 and the bars start
        // at 140; a 50 wide title keeps its width and the bars follow at 56. The lower bound of 0
        // covers a column too narrow for the bars and the gap.
        const qreal titleWidth = std::max<qreal>(0, std::min(title, rect.width() - width - 6));
        // The extra pixel is slack, so that rounding does not make `drawLine` elide bars measured
        // at exactly this width.
        drawLine(painter, QRectF(rect.left() + titleWidth + 6, rect.top(), width + 1, rect.height()), part, font,
                 Theme::secondaryText, Qt::AlignLeft);
        rect.setWidth(titleWidth);
    }
    drawLine(painter, rect, row.title, Theme::font(13, QFont::Medium), row.isPlaying ? Theme::accent : Theme::text,
             Qt::AlignLeft);
}

// Drawing at a point puts the baseline there, so the vertical centre is worked out from the font:
// with an ascent of 12 and a descent of 4 the baseline lies 4 below the middle, and the text
// reaches 8 above and 8 below it.
void paintTempo(QPainter& painter, const TrackRow::Tempo& tempo, const QRect& content) {
    const QFont bpmFont = Theme::font(12);
    const QFont stretchFont = Theme::font(10);
    const QFontMetricsF bpmMetrics(bpmFont);
    const qreal bpmWidth = bpmMetrics.horizontalAdvance(tempo.bpm);
    // Both texts stand on the tempo's baseline.
    const qreal baseline = content.center().y() + 0.5 + (bpmMetrics.ascent() - bpmMetrics.descent()) / 2;
    painter.setFont(bpmFont);
    painter.setPen(tempo.highlighted ? TrackSymbols::orange() : Theme::text);
    // `QRect::right()` is the last pixel inside, hence the added 1. In a 100 wide cell at x 0, a
    // 35 wide tempo starts at 65, and the stretch then ends 6 before it, at 59.
    painter.drawText(QPointF(content.right() + 1 - bpmWidth, baseline), tempo.bpm);
    if (tempo.stretch.isEmpty()) return;
    painter.setFont(stretchFont);
    painter.setPen(tempo.highlighted ? TrackSymbols::orange() : Theme::tertiaryText);
    const qreal stretchRight = content.right() + 1 - bpmWidth - 6;
    const qreal stretchWidth = QFontMetricsF(stretchFont).horizontalAdvance(tempo.stretch);
    painter.drawText(QPointF(stretchRight - std::min<qreal>(stretchWidth, 44), baseline), tempo.stretch);
}

void paintStars(QPainter& painter, std::int64_t rating, const QRect& content) {
    const qreal star = 9;
    // Three stars of 9 with gaps of 1 make 29, so they start at 0, 10 and 20 from the left. A
    // rating of 2 fills the first two, and one above 3 fills all three.
    const QRectF stars = centred(content, QSizeF(3 * star + 2, star));
    for (int i = 1; i <= 3; ++i) {
        const bool filled = i <= rating;
        TrackSymbols::star(painter, QRectF(stars.left() + (i - 1) * (star + 1), stars.top(), star, star), filled,
                           filled ? Theme::accent : Theme::tertiaryText);
    }
}

}  // namespace

TrackRowDelegate::TrackRowDelegate(TrackListModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

void TrackRowDelegate::paintCell(QPainter& painter, int column, const TrackRow& row, const QRect& content) {
    using namespace TrackColumns;
    switch (column) {
    case number:
        drawLine(painter, content, QString::number(row.position), Theme::font(12), Theme::secondaryText, Qt::AlignRight);
        break;
    case playing:
        if (row.isPlaying) TrackSymbols::speaker(painter, centred(content, QSizeF(10, 10)), Theme::accent);
        break;
    case key: KeyChip::paint(painter, centred(content, QSizeF(36, 18)), 4, row.key); break;
    case energy: EnergyChip::paint(painter, centred(content, QSizeF(24, 18)), row.energy); break;
    case title: paintTitle(painter, row, content); break;
    case artist: drawLine(painter, content, row.artist, Theme::font(13), Theme::secondaryText, Qt::AlignLeft); break;
    case genre: drawLine(painter, content, row.genre, Theme::font(12), Theme::secondaryText, Qt::AlignLeft); break;
    case bpm:
        if (row.tempo) paintTempo(painter, *row.tempo, content);
        break;
    // Qualified because the using directive alone would make `time` ambiguous with the C library's
    // global function.
    case TrackColumns::time: drawLine(painter, content, row.time, Theme::font(12), Theme::secondaryText, Qt::AlignRight); break;
    case rating:
        if (row.rating) paintStars(painter, *row.rating, content);
        break;
    case status:
        if (row.status.symbol == TrackRow::Symbol::hourglass)
            TrackSymbols::hourglass(painter, centred(content, QSizeF(11, 11)), Theme::secondaryText);
        else if (row.status.symbol == TrackRow::Symbol::warning)
            TrackSymbols::warning(painter, centred(content, QSizeF(12, 12)), Theme::error);
        break;
    default: break;
    }
}

void TrackRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Must come before the row lookup, since an index can lie beyond the model's current rows.
    if (!index.isValid() || index.row() >= int(model_.rows().size())) return;
    const TrackRow& row = model_.row(index.row());
    painter->save();
    // The view fills selected rows with its palette's highlight (`TrackTable`).
    if (!(option.state & QStyle::State_Selected) && index.row() % 2 == 1) {
        // Skipped for a selected row, where it would cover the highlight.
        painter->fillRect(option.rect, Theme::stripe);
    }
    // Set after the stripe, so a played row dims its texts and symbols but not its background.
    painter->setOpacity(row.opacity());
    paintCell(*painter, index.column(), row, TrackColumns::content(index.column(), option.rect));
    painter->restore();
}

// Depends on the column alone, not on the row's texts, so long titles do not widen a column.
QSize TrackRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return {TrackColumns::width(index.column()), rowHeight};
}

bool TrackRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    // This test also makes the cast below valid, as a release event is a `QMouseEvent`. Returning
    // false leaves the event unhandled by the delegate.
    if (index.column() != TrackColumns::rating || event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint())) return false;
    // No stars are drawn without a rating, so there is nothing to click.
    if (!model_.row(index.row()).rating) return false;
    model_.rate(index.row());
    return true;
}
