#pragma once

#include <QDBusConnection>
#include <QList>
#include <QUrl>

// Shows files selected in the desktop's file manager, for every view that offers "Show in
// File Manager". It asks the file manager over D-Bus (`org.freedesktop.FileManager1`,
// `ShowItems`, which desktops with any common file manager provide) and, when no file
// manager answers there, opens the files' folders through the desktop's URL handling. No
// program is started by the application itself. Main thread only.
namespace FileReveal {

// Reveals `files` (local file URLs) on `bus`; returns at once. Nothing happens for an empty
// list. When the bus is not connected or the call fails, each distinct parent folder is
// opened with `QDesktopServices::openUrl`, in the order of the files.
void showItems(const QList<QUrl>& files, const QDBusConnection& bus = QDBusConnection::sessionBus());

}  // namespace FileReveal
