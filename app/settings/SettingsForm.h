#pragma once

#include <QString>

class QFormLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

// The grouped form the settings tabs share: sections one below the other, each a framed box
// with an optional header above it and rows of a title and its controls.
namespace SettingsForm {

// The tab's outer layout, padded by 20.
QVBoxLayout* pageLayout(QWidget* page);
// A new section in `page`'s layout; an empty header shows none. Returns its rows.
QFormLayout* section(QVBoxLayout* page, const QString& header = {});
// A row of `rows`: `title` beside `field`, which is one control or a row of them. The title
// names the control it stands beside, the field itself when it takes the focus, else the
// first control in it that does: it is that control's buddy and, where the control sits in a
// row of its own, its accessible name. So screen readers name every control by its title,
// never by what it shows, also while it is disabled. Returns the title's label.
QLabel* row(QFormLayout* rows, const QString& title, QWidget* field);
// A wrapped text in orange, for a warning placed anywhere.
QLabel* warningLabel(const QString& text = {});
// A footer text below the last section, in orange; hidden until shown.
QLabel* warning(QVBoxLayout* page, const QString& text);

}  // namespace SettingsForm
