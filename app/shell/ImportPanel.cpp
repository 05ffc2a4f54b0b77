/*
 * Asks for items to import through the current file chooser, with a filter joined from the
 * extensions the scanner and the playlist reader support, and starts in the folder remembered from
 * the last import.
 */
#include "app/shell/ImportPanel.h"

#include "analysis/AudioFileScanner.h"
#include "app/shell/ChooserFolder.h"
#include "app/shell/FileChooser.h"
#include "tags/PlaylistReader.h"

#include <QApplication>
#include <QCoreApplication>

std::vector<FileUrl> ImportPanel::choose(UserDefaults& defaults) {
    ChooserFolder folder(defaults, ChooserFolder::importKey);
    FileChooser::OpenRequest request;
    request.parent = QApplication::activeWindow();
    request.folder = folder.start();
    request.prompt = QCoreApplication::translate("ImportPanel", "Add to Set");
    request.filterName = QCoreApplication::translate("ImportPanel", "Audio files and playlists");
    for (const std::string& extension : AudioFileScanner::supportedExtensions())
        request.extensions << QString::fromStdString(extension);
    for (const std::string& extension : PlaylistReader::supportedExtensions())
        request.extensions << QString::fromStdString(extension);
    std::vector<FileUrl> chosen = FileChooser::current().open(request);
    // A cancelled dialog gives an empty list and must not change the remembered folder; otherwise
    // the first item decides it.
    if (!chosen.empty()) folder.remember(chosen.front());
    return chosen;
}
