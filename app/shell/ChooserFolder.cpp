/*
 * Picks the folder a dialog starts in and stores the one for next time. start() tries the stored
 * path, then Music, then home, looking at the disk afresh on each call; remember() writes what a
 * later start() with the same key reads.
 */
#include "app/shell/ChooserFolder.h"

#include "app/document/UserDefaults.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

const QString ChooserFolder::importKey = QStringLiteral("importFolder");
const QString ChooserFolder::mixExportKey = QStringLiteral("mixExportFolder");
const QString ChooserFolder::playlistExportKey = QStringLiteral("playlistExportFolder");

ChooserFolder::ChooserFolder(UserDefaults& defaults, QString key) : defaults_(defaults), key_(std::move(key)) {}

QString ChooserFolder::start() const {
    const QString stored = defaults_.string(key_).value_or(QString());
    // A relative path would be resolved against the working directory, so it counts as none.
    if (QDir::isAbsolutePath(stored) && isFolder(stored)) return QDir::cleanPath(stored);
    const QString music = QString::fromStdString(Folders::music().string());
    if (isFolder(music)) return QDir::cleanPath(music);
    return QDir::cleanPath(QString::fromStdString(Folders::home().string()));
}

void ChooserFolder::remember(const FileUrl& chosen) {
    // A chosen folder's URL ends in "/": its own name goes first, then the name of what holds it.
    const QString item = QDir::cleanPath(QString::fromStdString(chosen.path()));
    if (!QDir::isAbsolutePath(item)) return;
    // For a chosen folder /a/b/ the cleaned path is /a/b and this gives /a; uncleaned it would
    // give /a/b.
    const QString folder = QFileInfo(item).absolutePath();
    defaults_.set(key_, folder);
}
