#pragma once

#include <QMargins>
#include <QSize>

#include <functional>

class QWidget;

// First sizes of the application's windows: as large as they want to be, but never larger
// than the screen they open on can show, so no part of them is out of reach.
namespace WindowFit {

// The largest size up to `wanted` whose window, with `frame` around it, fits into `available`
// (at least 1 × 1).
QSize bounded(QSize wanted, QSize available, QMargins frame);

// Where `window` may go: its screen's area left free by panels and docks, less the frame the
// window system puts around it (as far as it has told it: nothing before the window is on
// screen). Empty without a screen.
QSize room(const QWidget& window);

// Sizes `window` to `wanted` bounded to `room(window)`, and once more, smaller where needed,
// when the window is first on screen and its frame is known. Where it goes stays the window
// system's choice.
void fit(QWidget& window, QSize wanted);

// Calls `refit` once, when `window` is first on screen and the window system has told the frame
// it puts around it.
void whenFramed(QWidget& window, std::function<void()> refit);

}  // namespace WindowFit
