#pragma once

#include <QRect>
#include <QString>

#include <array>

// The one column grid of the track table, shared by the rows and the column header so that
// the titles stand exactly above their cells: 12 points of padding left and right, 8 points
// between columns, fixed columns and two flexible ones (title and artist) sharing what the
// fixed ones leave. Pure geometry.
namespace TrackColumns {

enum Column { number, playing, key, energy, title, artist, genre, bpm, time, rating, status, count };

constexpr int padding = 12;
constexpr int spacing = 8;

// The width of a fixed column in points; 0 for the two flexible ones.
int width(int column);
// The column's title in the header ("#", "Key", "E", …; empty for the untitled columns).
QString heading(int column);
// The column's title for screen readers: its heading, "Energy" for "E", and a name for the
// columns the header leaves untitled.
QString accessibleTitle(int column);
// The alignment of the column's title and cell.
Qt::Alignment alignment(int column);

// The widths of the table's sections for a row `totalWidth` wide: each column's own width
// plus its share of the padding and spacing (half a gap on each inner side). The sections
// fill `totalWidth` exactly unless the fixed columns alone are wider.
std::array<int, count> sectionWidths(int totalWidth);
// The part of a column's section that holds its cell.
QRect content(int column, const QRect& section);

}  // namespace TrackColumns
