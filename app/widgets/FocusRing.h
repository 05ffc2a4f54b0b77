#pragma once

class QWidget;

// A ring around a button of the application's own drawing while it has the keyboard focus: the
// standard controls draw their focus themselves, these would show none when Tab reaches them.
// One frame (`QFocusFrame`, drawn by the style as `CE_FocusFrame`) follows the focus through the
// application. Main thread.
namespace FocusRing {

// Follows the focus, once however often it is called; after the QApplication is made.
void install();

// Whether the ring is drawn around `widget` while it has the focus: a button that is none of
// Qt's own (push button, tool button, check box, radio button).
bool drawsFor(const QWidget* widget);

}  // namespace FocusRing
