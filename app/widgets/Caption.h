#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// A small caption over a pane or a section: `text` as given, in the application font at
// `points` and `weight`, its letters spaced apart by `spacing` points, in the tertiary text
// colour. Main thread.
QLabel* makeCaption(const QString& text, qreal points, QFont::Weight weight, qreal spacing, QWidget* parent = nullptr);
