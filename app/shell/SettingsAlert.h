#pragma once

#include <QObject>

#include <cstddef>

class FootNotice;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;
class UserDefaults;

// Says in the main window what went wrong with the settings file: each problem of the user
// defaults (a file that could not be read and where it is kept, changes that could not be
// saved) as a notice laid over the foot of the window (`FootNotice`), one at a time, in the
// order they happened, each once, until the user closes it. Made once the window shows, it
// first says what happened while the program started. Main thread.
class SettingsAlert : public QObject {
    Q_OBJECT
public:
    SettingsAlert(UserDefaults& defaults, QWidget* window);

    // The notice (object name "settingsNotice", its accessible name the title), hidden while
    // nothing is said; its title, its message and the button that closes it.
    QFrame* notice() const;
    QLabel* titleLabel() const;
    QLabel* messageLabel() const;
    QPushButton* closeButton() const;

private:
    // Shows the next problem not shown yet, unless one is shown.
    void update();

    UserDefaults& defaults_;
    std::size_t shown_ = 0;
    FootNotice* notice_;
};
