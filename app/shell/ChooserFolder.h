#pragma once

#include "config/FileUrl.h"

#include <QString>

class UserDefaults;

// Where one of the window's file dialogs opens: the folder it was last accepted in, as the
// desktop's own dialogs do, kept in the user defaults under that dialog's own key; else the
// user's Music folder (where the sets folder lives too); else the home folder. A stored folder
// that is gone counts as none. Main thread.
class ChooserFolder {
public:
    // The keys of the import dialog and of the mix and playlist export dialogs.
    static const QString importKey;
    static const QString mixExportKey;
    static const QString playlistExportKey;

    ChooserFolder(UserDefaults& defaults, QString key);

    // An absolute path of an existing folder (the home folder even when it is missing).
    QString start() const;
    // Keeps the folder that `chosen`, a file or folder the user accepted, lies in.
    void remember(const FileUrl& chosen);

private:
    UserDefaults& defaults_;
    QString key_;
};
