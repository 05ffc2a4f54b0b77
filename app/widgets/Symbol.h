#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// Draws the project's icon for `symbol` (":/icons/<symbol>.svg") in one colour, keeping its
// proportions, centred in `box` (points), sharp at the painter's device pixel ratio. An
// unknown symbol draws nothing.
void drawSymbol(QPainter& painter, const QString& symbol, const QRectF& box, const QColor& color,
                qreal devicePixelRatio);
