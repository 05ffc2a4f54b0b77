/*
 * Builds the label, then sets its themed font and its text colour; the label belongs to `parent`,
 * or to the caller when that is null.
 */
#include "app/widgets/Caption.h"

#include "app/widgets/Theme.h"

#include <QLabel>

QLabel* makeCaption(const QString& text, qreal points, QFont::Weight weight, qreal spacing, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = Theme::font(points, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::tertiaryText);
    label->setPalette(palette);
    return label;
}
