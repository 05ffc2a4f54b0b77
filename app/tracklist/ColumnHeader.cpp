/*
 * Paints the column titles and answers tooltip requests for the energy column. Both take their
 * column edges from `TrackColumns::sectionWidths` for the same width, so the tooltip area lies
 * exactly where the title is painted.
 */
#include "app/tracklist/ColumnHeader.h"

#include "app/tracklist/TrackColumns.h"
#include "app/widgets/Theme.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

ColumnHeader::ColumnHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(height); }

// Adds up the columns left of energy to find its left edge. If they take 300 and energy is 40
// wide, x from 300 to 339 matches; y is not looked at.
QString ColumnHeader::helpAt(const QPoint& point) const {
    const auto sections = TrackColumns::sectionWidths(rowWidth ? rowWidth() : width());
    int x = 0;
    for (int column = 0; column < TrackColumns::energy; ++column) x += sections[std::size_t(column)];
    const bool overEnergy = point.x() >= x && point.x() < x + sections[TrackColumns::energy];
    return overEnergy ? QCoreApplication::translate("ColumnHeader", "Energy") : QString();
}

bool ColumnHeader::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = helpAt(help->pos());
    // Moving onto a column without help takes down a tooltip still showing from energy.
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), text, this);
    return true;
}

void ColumnHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = Theme::font(10, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    painter.setFont(font);
    painter.setPen(Theme::tertiaryText);
    const auto sections = TrackColumns::sectionWidths(rowWidth ? rowWidth() : width());
    int x = 0;
    for (int column = 0; column < TrackColumns::count; ++column) {
        const QRect section(x, 0, sections[std::size_t(column)], height);
        // Advanced before the title is checked, so a column without a heading still takes up its
        // width.
        x += section.width();
        const QString title = TrackColumns::heading(column).toUpper();
        if (!title.isEmpty())
            painter.drawText(TrackColumns::content(column, section), int(TrackColumns::alignment(column)), title);
    }
}
