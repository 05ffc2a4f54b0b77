#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <utility>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The notice laid over the foot of a window, where the window says what the user should know
// about the files behind it (the settings file, the open sets): one at a time, in the order
// they were said, each until the user closes it. It is no window of its own and takes no keys,
// so a notice that comes while a set plays leaves Space and every other key to the window.
// One per window (`of`). Main thread.
class WindowNotice : public QObject {
    Q_OBJECT
public:
    // The window's notice, made on first use.
    static WindowNotice& of(QWidget* window);

    // Shows `title` and `message` now, or once those said before are closed.
    void say(const QString& title, const QString& message);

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
    explicit WindowNotice(QWidget* window);
    // Shows the next one waiting, unless one is shown.
    void showNext();
    void place();

    QWidget* window_;
    std::deque<std::pair<QString, QString>> waiting_;
    QFrame* notice_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* close_;
};
