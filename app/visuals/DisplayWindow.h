#pragma once

#include <QWidget>

#include <functional>

// The borderless full-screen window of a `display` output. Escape, once the window has the
// keyboard (opening it does not give it the keyboard; a click does), calls `onEscape`; every
// other key goes the usual way. Main thread.
class DisplayWindow : public QWidget {
    Q_OBJECT
public:
    // Only made with what Escape does.
    explicit DisplayWindow(std::function<void()> onEscape);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onEscape_;
};
