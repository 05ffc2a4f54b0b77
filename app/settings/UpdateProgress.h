#pragma once

#include <QDialog>

class QPushButton;

// Shows that an update check the user asked for is running: "Checking for updates…" over a
// busy bar, with Cancel. It closes when the check ends; Cancel, Escape or closing the window
// rejects it, which the checker takes as stopping the check. Main thread.
class UpdateProgress : public QDialog {
    Q_OBJECT
public:
    explicit UpdateProgress(QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return cancel_; }

private:
    QPushButton* cancel_ = nullptr;
};
