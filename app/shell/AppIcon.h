#pragma once

#include <QIcon>

// The application's icon, the same drawing the icon theme installs
// (share/icons/hicolor/…/app.ravelmint.Ravelmint): set as every window's icon, so the window
// list shows it also where the desktop does not look the icon up by the desktop entry.
namespace AppIcon {

QIcon icon();

}  // namespace AppIcon
