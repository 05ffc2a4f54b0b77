#pragma once

#include "config/FileUrl.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

class QMimeData;

// The one place that turns what is dropped on the application (files and folders as URLs,
// and collections dragged out of Mixed In Key, which carry library row numbers instead of
// files) into URLs, in the order of the dropped items whatever order their loads finish in.
// Used by every drop target that takes audio files or folders: the track table and its
// empty-set placeholder, the main window and the sets sidebar. What the URLs are used for,
// and which of them are kept, is the caller's business: every caller keeps only local files
// (`localFiles`), so a web link is never fetched.
namespace FileDrop {

// One dropped item: a blocking load of its URLs, run on a background thread. A load that
// throws contributes nothing.
using Provider = std::function<std::vector<QUrl>()>;

// The MIME format of a dragged Mixed In Key collection (`MixedInKeyCollection::dragType`).
QString mixedInKeyPlaylist();
// The formats drop targets accept: "text/uri-list", then `mixedInKeyPlaylist()`.
QStringList types();
// Whether `data` holds one of `types()`.
bool accepts(const QMimeData& data);

// The items of a drop, read from `data` now (on the main thread, while the drop lasts): a
// Mixed In Key collection is one item, resolved later through the collection's library;
// otherwise each URL is one item. A drop offering both is read as a collection.
std::vector<Provider> providers(const QMimeData& data);

// Runs every provider on the background pool at once and then calls `completion` exactly
// once, on the main thread and always later than this call, with the URLs of provider 0,
// then those of provider 1, and so on. Returns at once; loads cannot be cancelled.
void loadURLs(std::vector<Provider> providers, std::function<void(std::vector<QUrl>)> completion);
void loadURLs(const QMimeData& data, std::function<void(std::vector<QUrl>)> completion);

// The local files among `urls`, in order; anything else (a web link) is left out.
std::vector<FileUrl> localFiles(const std::vector<QUrl>& urls);

}  // namespace FileDrop
