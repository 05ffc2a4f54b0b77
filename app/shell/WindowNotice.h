#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <utility>

class FootNotice;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The notice at the foot of a window where it says what the user should know about the files
// behind it (the settings file, the open sets): one at a time, in the order they were said,
// each until the user closes it (a `FootNotice`, so it takes no keys and a notice that comes
// while a set plays leaves Space and every other key to the window). One per window (`of`).
// Main thread.
class WindowNotice : public QObject {
    Q_OBJECT
public:
    // The window's notice, made on first use.
    static WindowNotice& of(QWidget* window);

    // Shows `title` and `message` now, or once those said before are closed.
    void say(const QString& title, const QString& message);

    // The notice (object name "settingsNotice", its accessible name the title), hidden while
    // nothing is said; its title, its message and the button that closes it.
    QFrame* notice() const;
    QLabel* titleLabel() const;
    QLabel* messageLabel() const;
    QPushButton* closeButton() const;

private:
    explicit WindowNotice(QWidget* window);
    // Shows the next one waiting, unless one is shown.
    void showNext();

    std::deque<std::pair<QString, QString>> waiting_;
    FootNotice* notice_;
};
