/*
 * Sizes a window in two passes, because its frame may be unknown before it is shown. `fit` first
 * bounds the wanted size by the room known so far, then leaves a callback with an event filter
 * that waits for the native window's first exposure. The callback measures the room again and only
 * ever shrinks the window.
 */
#include "app/widgets/WindowFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

const QScreen* screenOf(const QWidget& window) {
    if (const QScreen* screen = window.screen()) return screen;
    return QGuiApplication::primaryScreen();
}

QMargins frameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// Runs `refit` at the window's first exposure: a window manager frames a window only once it
// is mapped, so its frame is known from then on.
class FirstExposure : public QObject {
public:
    // The window becomes the parent, so a watcher whose window is never exposed is destroyed with
    // it, along with the callback.
    FirstExposure(QWidget& window, std::function<void()> refit) : QObject(&window), window_(window), refit_(std::move(refit)) {
        window.installEventFilter(this);
        watchHandle();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The native window may not exist yet at construction, so it is looked for again on show.
        // Installing the same filter twice doesn't make it run twice.
        if (watched == &window_ && event->type() == QEvent::Show) watchHandle();
        // Qt also sends Expose when a window becomes hidden, hence the check of `isExposed`.
        if (event->type() == QEvent::Expose && watched == window_.windowHandle() && window_.windowHandle()->isExposed() && refit_) {
            // Emptied before the call, so a further Expose, even one caused by `refit`, can't run
            // it again. Deletion is deferred because this object's own handler is still running.
            const std::function<void()> refit = std::exchange(refit_, nullptr);
            deleteLater();
            refit();
        }
        return false;
    }

private:
    void watchHandle() {
        if (QWindow* handle = window_.windowHandle()) handle->installEventFilter(this);
    }

    QWidget& window_;
    std::function<void()> refit_;
};

}  // namespace

namespace WindowFit {

// With 800 × 600 available and a frame of 1 left, 1 right, 30 top and 1 bottom, a wanted 1000 ×
// 500 becomes 798 × 500.
QSize bounded(QSize wanted, QSize available, QMargins frame) {
    const QSize room(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom());
    return wanted.boundedTo(room).expandedTo({1, 1});
}

QSize room(const QWidget& window) {
    const QScreen* screen = screenOf(window);
    if (!screen) return {};
    return bounded(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), screen->availableGeometry().size(), frameOf(window));
}

void fit(QWidget& window, QSize wanted) {
    const QSize limit = room(window);
    // Without a screen the limit is empty, and the wanted size is used unbounded.
    window.resize(limit.isEmpty() ? wanted : wanted.boundedTo(limit));
    whenFramed(window, [&window] {
        // Measured anew, since the frame and even the screen may differ from the first pass.
        // Starting from the current size keeps any resize made meanwhile that still fits.
        const QSize limit = room(window);
        if (!limit.isEmpty() && (window.width() > limit.width() || window.height() > limit.height()))
            window.resize(window.size().boundedTo(limit));
    });
}

void whenFramed(QWidget& window, std::function<void()> refit) { new FirstExposure(window, std::move(refit)); }

}  // namespace WindowFit
