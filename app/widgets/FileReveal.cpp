#include "app/widgets/FileReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace {

// The folders holding `files`, each once, in the order of the files.
QList<QUrl> folders(const QList<QUrl>& files) {
    QList<QUrl> result;
    for (const QUrl& file : files) {
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
        if (!result.contains(folder)) result.push_back(folder);
    }
    return result;
}

void openFolders(const QList<QUrl>& files) {
    for (const QUrl& folder : folders(files)) QDesktopServices::openUrl(folder);
}

}  // namespace

void FileReveal::showItems(const QList<QUrl>& files, const QDBusConnection& bus) {
    if (files.isEmpty()) return;
    if (!bus.isConnected()) {
        openFolders(files);
        return;
    }
    QStringList uris;
    for (const QUrl& file : files) uris.push_back(file.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asynchronous, so a slow or hung file manager never holds up the interface; the bus
    // answers at once with an error when no file manager owns or can start the name.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, files] {
        if (watcher->isError()) openFolders(files);
        watcher->deleteLater();
    });
}
