#pragma once

#include "config/FileUrl.h"

#include <vector>

class QMimeData;

// What a paste into the main window imports: the clipboard's local file URLs in clipboard
// order (files copied in a file manager), else the files its plain text names, one a line
// (paths, "file:" URLs or a playlist's text; relative lines and repeats dropped). Main thread.
namespace PastedTracks {

// The tracks on the system clipboard.
std::vector<FileUrl> read();
// The tracks in `data`; none for null.
std::vector<FileUrl> read(const QMimeData* data);
// The local file URLs of `data` (`text/uri-list`) in order; other schemes are skipped.
std::vector<FileUrl> fileURLs(const QMimeData& data);

}  // namespace PastedTracks
