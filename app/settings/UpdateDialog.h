#pragma once

#include "app/settings/UpdateChecker.h"

#include <QDialog>

class QLabel;
class QTextEdit;
class QPushButton;

// Tells the user what an update check found: a newer version (at most
// `UpdateFeed::maxShownCharacters` of it) with its notes and a button that opens its download
// page in the browser ("Ravelmint %1 is available."), "Ravelmint is up to date.", or why the
// check failed. Links from the feed are opened only when they are https addresses with a host
// (`UpdateFeed::isOpenable`). The notes show what `ReleaseNotes` takes of the feed's
// description, from its beginning, in the dialog's own font and colours, with a line in
// italics where words are left out and a last line saying so where they were cut, in a
// `NotesView`; nothing they name is loaded or opened. Main thread.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(const UpdateCheckOutcome& outcome, const QString& currentVersion, QWidget* parent = nullptr);

    // Shows a dialog for `outcome` that deletes itself when closed, and returns it.
    static UpdateDialog* show(const UpdateCheckOutcome& outcome);

    QLabel* message() const { return message_; }
    QLabel* detail() const { return detail_; }
    // The release notes' view; null unless a newer version has some.
    QTextEdit* notes() const { return notes_; }
    // Null unless a newer version names a download page that can be opened.
    QPushButton* downloadButton() const { return download_; }
    // Null unless a newer version names a release-notes page that can be opened.
    QPushButton* releaseNotesButton() const { return releaseNotes_; }

private:
    QLabel* message_ = nullptr;
    QLabel* detail_ = nullptr;
    QTextEdit* notes_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* releaseNotes_ = nullptr;
};
