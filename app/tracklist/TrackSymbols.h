#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

// The small symbols of the track rows, drawn as paths so a table of hundreds of rows paints
// them without images: each fills the largest centred square of `rect` it fits in.
namespace TrackSymbols {

// The playing mark: a speaker with two sound waves.
void speaker(QPainter& painter, const QRectF& rect, const QColor& color);
// A five-pointed star, filled or outlined.
void star(QPainter& painter, const QRectF& rect, bool filled, const QColor& color);
// The pending mark.
void hourglass(QPainter& painter, const QRectF& rect, const QColor& color);
// The failure mark: a filled triangle with an exclamation mark cut out.
void warning(QPainter& painter, const QRectF& rect, const QColor& color);

// The system's orange, for stretches beyond the comfortable range.
QColor orange();

}  // namespace TrackSymbols
