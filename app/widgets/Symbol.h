#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// Draws the project's icon for `symbol` (":/icons/<symbol>.svg") in one colour, keeping its
// proportions, centred in `box` (points), sharp at the painter's device pixel ratio. An
// unknown symbol draws nothing.
void drawSymbol(QPainter& painter, const QString& symbol, const QRectF& box, const QColor& color,
                qreal devicePixelRatio);

// `symbol` in one colour as an icon of `size` points, for views that take an icon (tab bars),
// with pixmaps for device pixel ratios 1 and 2. An unknown symbol gives a transparent icon.
QIcon symbolIcon(const QString& symbol, const QColor& color, int size);
