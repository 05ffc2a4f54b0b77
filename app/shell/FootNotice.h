#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// A notice laid over the foot of a window: a title, a message and a button that closes it.
// It is no window of its own and takes no keys, so what it says while a set plays leaves
// Space and every other key to the window. It keeps itself centred at the window's foot, as
// high as its message, as either changes; notices shown at once stack upwards in the order
// they were made. Hidden until `say`; main thread.
class FootNotice : public QFrame {
    Q_OBJECT
public:
    // `name`: the object name (its message label's is `name` + "Message").
    FootNotice(const QString& name, QWidget* window);

    // Shows `title` (also its accessible name) and `message`, in place of what it said.
    void say(const QString& title, const QString& message);
    // Hides it (without `closed`); the notices above it move down.
    void takeDown();

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* closeButton() const { return close_; }

signals:
    // The user closed it (it is hidden by then).
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lays out the notices of the window that are up.
    void placeAll();

    QWidget* window_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* close_;
};
