#pragma once

#include <QObject>

#include <cstddef>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;
class UserDefaults;

// Says in the main window what went wrong with the settings file: each problem of the user
// defaults (a file that could not be read and where it is kept, changes that could not be
// saved) as a notice laid over the foot of the window, one at a time, in the order they
// happened, each once, until the user closes it. The notice is no window of its own and takes
// no keys, so a failure said while a set plays leaves Space and every other key to the window.
// Made once the window shows, it first says what happened while the program started. Main
// thread.
class SettingsAlert : public QObject {
    Q_OBJECT
public:
    SettingsAlert(UserDefaults& defaults, QWidget* window);

    // The notice (object name "settingsNotice", its accessible name the title), hidden while
    // nothing is said; its title, its message and the button that closes it.
    QFrame* notice() const { return notice_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* closeButton() const { return close_; }

protected:
    // Keeps the notice at the foot of the window, as high as its message, as either changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the next problem not shown yet, unless one is shown.
    void update();
    void place();

    UserDefaults& defaults_;
    QWidget* window_;
    std::size_t shown_ = 0;
    QFrame* notice_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* close_;
};
