/*
 * Reads tracks from the clipboard or from given mime data, trying file URLs before plain text.
 */
#include "app/shell/PastedTracks.h"

#include "tags/PlaylistReader.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <optional>

std::vector<FileUrl> PastedTracks::read() { return read(QGuiApplication::clipboard()->mimeData()); }

std::vector<FileUrl> PastedTracks::read(const QMimeData* data) {
    if (data == nullptr) return {};
    std::vector<FileUrl> urls = fileURLs(*data);
    // One local file URL is enough to leave the text unread; a clipboard holding only web links
    // still falls through to its text.
    if (!urls.empty()) return urls;
    return PlaylistReader::tracksInText(data->text().toStdString(), std::nullopt);
}

std::vector<FileUrl> PastedTracks::fileURLs(const QMimeData& data) {
    std::vector<FileUrl> urls;
    if (!data.hasUrls()) return urls;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
        if (path.isEmpty()) continue;
        // Whether the path is a directory is asked of the file system now, not read from the URL.
        urls.push_back(FileUrl::fromPath(path.toStdString(), QFileInfo(path).isDir()));
    }
    return urls;
}
