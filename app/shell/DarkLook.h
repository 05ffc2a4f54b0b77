#pragma once

#include <QPalette>

class QApplication;

// The application's dark look: `DarkStyle` (Fusion with the theme's control boundaries) with a
// palette made from `Theme`'s view colours, so every standard widget (buttons, fields, menus,
// dialogs) matches the panes that paint themselves. Text keeps at least 4.5:1 against what it
// is drawn on, disabled text at least 3:1.
namespace DarkLook {

// The dark palette: window and base surfaces from `Theme::window` and `Theme::panel`, buttons
// from `Theme::field`, text from `Theme::text`, placeholders from `Theme::secondaryText`,
// disabled text from `Theme::tertiaryText`, highlights from `Theme::selectedFill` under white
// text, links from `Theme::selection`.
QPalette palette();

// Makes `DarkStyle` the style and `palette()` the palette of `application`.
void apply(QApplication& application);

}  // namespace DarkLook
