#pragma once

#include <QString>

class QFormLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

// The grouped form the settings tabs share: sections one below the other, each a framed box
// with an optional header above it and rows of a label and its controls.
namespace SettingsForm {

// The tab's outer layout, padded by 20.
QVBoxLayout* pageLayout(QWidget* page);
// A new section in `page`'s layout; an empty header shows none. Returns its rows.
QFormLayout* section(QVBoxLayout* page, const QString& header = {});
// A footer text below the last section, in orange; hidden until shown.
QLabel* warning(QVBoxLayout* page, const QString& text);

}  // namespace SettingsForm
