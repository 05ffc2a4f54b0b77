#pragma once

#include <QObject>

#include <cstddef>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;
class UserDefaults;
class WindowNotice;

// Says in the main window what went wrong with the settings file: each problem of the user
// defaults (a file that could not be read and where it is kept, changes that could not be
// saved) in the window's notice (`WindowNotice`), laid over the foot of the window, in the
// order they happened, each once, until the user closes it; it takes no keys. Made once the
// window shows, it first says what happened while the program started. Main thread.
class SettingsAlert : public QObject {
    Q_OBJECT
public:
    SettingsAlert(UserDefaults& defaults, QWidget* window);

    // The window's notice, hidden while nothing is said; its title, its message and the button
    // that closes it.
    QFrame* notice() const;
    QLabel* titleLabel() const;
    QLabel* messageLabel() const;
    QPushButton* closeButton() const;

private:
    // Says the problems not said yet.
    void update();

    UserDefaults& defaults_;
    WindowNotice& notice_;
    std::size_t said_ = 0;
};
