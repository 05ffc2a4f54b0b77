/*
 * Computes the horizontal grid of the track table. The cell widths live in one array;
 * `sectionWidths` adds the gaps around them and hands out the spare width, and `content` takes the
 * same gaps off again to find the cell inside a section. Both go through `leading` and `trailing`,
 * so a change to the gaps reaches both.
 */
#include "app/tracklist/TrackColumns.h"

#include <QCoreApplication>

#include <algorithm>

namespace TrackColumns {

namespace {

// Indexed by `Column`, so a new column needs its entry at the enum's place.
constexpr std::array<int, count> widths{26, 16, 38, 26, 0, 0, 150, 104, 44, 40, 16};

// An outer edge gets the full padding, an inner one half a gap: two neighbours make 4 + 4 = 8
// points.
int leading(int column) { return column == 0 ? padding : spacing / 2; }
int trailing(int column) { return column == count - 1 ? padding : spacing / 2; }

}  // namespace

int width(int column) { return widths.at(std::size_t(column)); }

QString heading(int column) {
    switch (column) {
    case number: return QStringLiteral("#");
    case key: return QCoreApplication::translate("ColumnHeader", "Key");
    case energy: return QCoreApplication::translate("ColumnHeader", "E");
    case title: return QCoreApplication::translate("ColumnHeader", "Title");
    case artist: return QCoreApplication::translate("ColumnHeader", "Artist");
    case genre: return QCoreApplication::translate("ColumnHeader", "Genre");
    case bpm: return QCoreApplication::translate("ColumnHeader", "BPM");
    case time: return QCoreApplication::translate("ColumnHeader", "Time");
    default: return {};
    }
}

QString accessibleTitle(int column) {
    switch (column) {
    case playing: return QCoreApplication::translate("ColumnHeader", "Playing");
    case energy: return QCoreApplication::translate("ColumnHeader", "Energy");
    case rating: return QCoreApplication::translate("ColumnHeader", "Rating");
    case status: return QCoreApplication::translate("ColumnHeader", "Status");
    default: return heading(column);
    }
}

Qt::Alignment alignment(int column) {
    switch (column) {
    case number:
    case bpm:
    case time: return Qt::AlignRight | Qt::AlignVCenter;
    case title:
    case artist:
    case genre: return Qt::AlignLeft | Qt::AlignVCenter;
    default: return Qt::AlignCenter;
    }
}

std::array<int, count> sectionWidths(int totalWidth) {
    int fixed = 0;
    for (int column = 0; column < count; ++column) fixed += widths[std::size_t(column)] + leading(column) + trailing(column);
    // Cells take 460 points and gaps 104, together 564; a narrower table gets 0 here and the
    // sections overrun it.
    const int free = std::max(0, totalWidth - fixed);
    std::array<int, count> sections{};
    for (int column = 0; column < count; ++column)
        sections[std::size_t(column)] = widths[std::size_t(column)] + leading(column) + trailing(column);
    sections[title] += free / 2;
    // Takes the odd point: at 1001 wide 437 are free, 218 for the title and 219 here.
    sections[artist] += free - free / 2;
    return sections;
}

QRect content(int column, const QRect& section) {
    return section.adjusted(leading(column), 0, -trailing(column), 0);
}

}  // namespace TrackColumns
