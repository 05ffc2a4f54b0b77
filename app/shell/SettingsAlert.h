#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <cstddef>

class QWidget;
class UserDefaults;

// Says over the main window what went wrong with the settings file: each problem of the user
// defaults (a file that could not be read and where it is kept, changes that could not be
// saved) as a warning the user closes, one at a time, in the order they happened, each once.
// Made once the window shows, it first says what happened while the program started. Main
// thread.
class SettingsAlert : public QObject {
    Q_OBJECT
public:
    SettingsAlert(UserDefaults& defaults, QWidget* window);

private:
    // Shows the next problem not shown yet, unless a warning is up.
    void update();

    UserDefaults& defaults_;
    QWidget* window_;
    std::size_t shown_ = 0;
    QPointer<QMessageBox> box_;
};
