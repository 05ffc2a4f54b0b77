#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

// The application's one question before an operation that stops the music: a small modal
// panel with the message, a confirming button titled after the action and "Cancel". Quitting
// while the main player plays asks it ("Quitting Ravelmint stops the music.", "Quit"), and so
// does loading another set while the loaded one plays ("Loading another set stops the
// music.", "Load"). Main thread only.
namespace StopConfirmation {

// Shows a new panel with `message` and `action` (both already translated), blocks until it
// is answered and returns true only when the confirming button was clicked. Return, Escape
// and "Cancel" answer false.
bool confirmed(const QString& message, const QString& action);

// The panel: no title bar or window buttons, 280 points wide with 20 points of padding, the
// message (centred, wrapping) above a row of two equally wide buttons. "Cancel" is the
// default button and has the focus, so Return cancels; Escape rejects; the confirming button
// takes no keyboard focus and answers only to a click. Accepted means confirmed.
class Panel : public QDialog {
    Q_OBJECT
public:
    Panel(const QString& message, const QString& action, QWidget* parent = nullptr);

    QPushButton* actionButton() const { return action_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QPushButton* action_;
    QPushButton* cancel_;
};

}  // namespace StopConfirmation
