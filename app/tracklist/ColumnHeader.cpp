#include "app/tracklist/ColumnHeader.h"

#include "app/tracklist/TrackColumns.h"
#include "app/widgets/Theme.h"

#include <QPainter>

ColumnHeader::ColumnHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(height);
    setToolTip({});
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
        x += section.width();
        const QString title = TrackColumns::heading(column).toUpper();
        if (!title.isEmpty())
            painter.drawText(TrackColumns::content(column, section), int(TrackColumns::alignment(column)), title);
    }
}
