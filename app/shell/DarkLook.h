#pragma once

#include <QPalette>

class QApplication;

// The application's dark look: the Fusion style with a palette made from `Theme`'s view
// colours, so every standard widget (buttons, fields, menus, dialogs) matches the panes that
// paint themselves.
namespace DarkLook {

// The dark palette: window and base surfaces from `Theme::window` and `Theme::panel`, buttons
// from `Theme::field`, text from `Theme::text`, disabled text from `Theme::tertiaryText`,
// highlights from `Theme::selection`.
QPalette palette();

// Makes Fusion the style and `palette()` the palette of `application`.
void apply(QApplication& application);

}  // namespace DarkLook
