#pragma once

#include "config/FileUrl.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

// The file dialogs the window's panels run, behind one seam: the desktop's dialogs cannot be
// driven by tests, so the panels ask `FileChooser::current()`, whose real form is Qt's own
// `QFileDialog` and which tests replace with `install`. Every question runs window-modally
// over `parent` and returns only when the user has answered. Main thread only.
class FileChooser {
public:
    // An open dialog for several items: files of `extensions` (lower-case, without the dot)
    // and folders, chosen together.
    struct OpenRequest {
        QWidget* parent = nullptr;
        QString folder;               // where the dialog opens (absolute; empty: Qt's choice)
        QString prompt;               // the confirming button's text
        QString filterName;           // what the extensions are, shown with them
        QStringList extensions;
    };
    // A save dialog whose chosen name always ends in "." + `extension`.
    struct SaveRequest {
        QWidget* parent = nullptr;
        QString folder;               // where the dialog opens (absolute; empty: Qt's choice)
        QString prompt;
        QString proposedName;         // already ending in the extension
        QString extension;
        // A folder the user can reach in the dialog may not answer (a hung network mount): the
        // dialog is let go once answered, never destroyed, since its end waits for its reader of
        // folders, which may wait on that folder for good.
        bool mayNotAnswer = false;
    };

    virtual ~FileChooser() = default;
    // The chosen items in the dialog's order; empty when the user cancelled.
    virtual std::vector<FileUrl> open(const OpenRequest& request) = 0;
    // The chosen file; none when the user cancelled.
    virtual std::optional<FileUrl> save(const SaveRequest& request) = 0;

    // The installed chooser, else the `QFileDialog` one.
    static FileChooser& current();
    // Null goes back to the `QFileDialog` one.
    static void install(std::shared_ptr<FileChooser> chooser);

    // `path` ending in "." + `extension` (case ignored), else with it appended: a name typed
    // with another extension keeps it in front ("a.mp3" -> "a.mp3.m4a").
    static QString forcingExtension(const QString& path, const QString& extension);
};

// The real chooser: Qt's own file dialog (the desktop's dialogs cannot choose files and
// folders together).
class DialogFileChooser final : public FileChooser {
public:
    std::vector<FileUrl> open(const OpenRequest& request) override;
    std::optional<FileUrl> save(const SaveRequest& request) override;
};
