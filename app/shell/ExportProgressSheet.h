#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The window-modal sheet shown while a mix export runs: "Exporting mix…", a progress bar,
// the progress as a whole percentage and "Cancel" (also Escape), which calls `cancel`. The
// user cannot close it: it stays until its presenter calls `finish()`, once the document has
// cleared its export progress. Main thread.
class ExportProgressSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 340;

    ExportProgressSheet(std::function<void()> cancel, QWidget* parent);

    // 0 to 1.
    double progress() const { return progress_; }
    void setProgress(double progress);
    // Closes the sheet (the presenter's only way).
    void finish();

    // The percentage as shown: a whole percent in the user's locale ("0%", "42%").
    static QString percentText(double progress);

    QProgressBar* bar() const { return bar_; }
    QLabel* percent() const { return percent_; }
    QPushButton* cancelButton() const { return cancelButton_; }

public slots:
    // Escape and the Cancel button: cancels the export; the sheet stays.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> cancel_;
    double progress_ = 0;
    bool finishing_ = false;
    QProgressBar* bar_ = nullptr;
    QLabel* percent_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
