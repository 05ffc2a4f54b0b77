/*
 * Asks where an export should be written and returns a path that ends in the right extension, or
 * none when the user cancels. Both public questions go through `ask`, differing in the key their
 * folder is remembered under, the extension and the fallback name. The extension is enforced
 * twice, on the proposed name and on the answer.
 */
#include "app/shell/FileExportPanel.h"

#include "app/shell/ChooserFolder.h"
#include "app/shell/FileChooser.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

FileExportPanel::FileExportPanel(UserDefaults& defaults) : defaults_(defaults) {}

std::optional<FileUrl> FileExportPanel::choose(SetExporter::Format format) {
    return ask(ChooserFolder::mixExportKey, extension(format), QCoreApplication::translate("ExportPanel", "Mix"));
}

std::optional<FileUrl> FileExportPanel::choosePlaylist() {
    return ask(ChooserFolder::playlistExportKey, QStringLiteral("m3u8"),
               QCoreApplication::translate("ExportPanel", "Playlist"));
}

QString FileExportPanel::extension(SetExporter::Format format) {
    return format == SetExporter::Format::aac ? QStringLiteral("m4a") : QStringLiteral("wav");
}

std::optional<FileUrl> FileExportPanel::ask(const QString& key, const QString& extension, const QString& fallbackName) {
    ChooserFolder folder(defaults_, key);
    // Null when no window of the application is active; the request then has no parent and the
    // fallback name is proposed.
    QWidget* window = QApplication::activeWindow();
    const QString title = window != nullptr ? window->windowTitle() : QString();
    FileChooser::SaveRequest request;
    request.parent = window;
    request.folder = folder.start();
    request.prompt = QCoreApplication::translate("ExportPanel", "Export");
    // A window titled "Friday" proposes "Friday.m4a" for an AAC mix.
    request.proposedName = FileChooser::forcingExtension(title.isEmpty() ? fallbackName : title, extension);
    request.extension = extension;
    const std::optional<FileUrl> chosen = FileChooser::current().save(request);
    // Returning here keeps a cancelled question from changing the remembered folder.
    if (!chosen) return std::nullopt;
    folder.remember(*chosen);
    // A chooser may hand back the name as typed; the export relies on the extension.
    const QString path = QString::fromStdString(chosen->path());
    const QString forced = FileChooser::forcingExtension(path, extension);
    if (forced == path) return chosen;
    return FileUrl::fromPath(forced.toStdString());
}
