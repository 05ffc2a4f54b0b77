/*
 * Turns a drop into URLs in two steps. `providers` copies what it needs out of the MIME data while
 * the drop lasts, and `loadURLs` runs the resulting loads on the background pool. The loads share
 * one `Results`, each filling its own slot; the one that finishes last posts the joined list to
 * the main thread.
 */
#include "app/tracklist/FileDrop.h"

#include "app/document/ForEachConcurrently.h"
#include "tags/MixedInKeyCollection.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QThreadPool>

#include <memory>
#include <mutex>

namespace FileDrop {

namespace {

// The answers of one drop: one slot per provider, each written by its own load.
struct Results {
    // Guards `parts` and `remaining`, which the loads change from several threads; `completion` is
    // set before the first load starts.
    std::mutex lock;
    std::vector<std::vector<QUrl>> parts;
    std::size_t remaining = 0;
    std::function<void(std::vector<QUrl>)> completion;

    // Joins by slot number, not by finishing time: slots {a}, {} and {b, c} give a, b, c.
    std::vector<QUrl> urls() {
        std::lock_guard guard(lock);
        std::vector<QUrl> joined;
        for (const auto& slot : parts) joined.insert(joined.end(), slot.begin(), slot.end());
        return joined;
    }
};

// Queued to the application object's thread, so `completion` runs there from the event loop even
// when no load was needed. The captured pointer keeps the results alive until then.
void deliver(const std::shared_ptr<Results>& results) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [results] { results->completion(results->urls()); }, Qt::QueuedConnection);
}

// Does its library lookups inside the provider, off the main thread. Without a database the
// collection yields nothing.
std::vector<QUrl> collectionTracks(const std::string& dragData) {
    const std::vector<std::int64_t> rows = MixedInKeyCollection::rows(dragData);
    const std::optional<FileUrl> database = MixedInKeyCollection::database();
    if (!database) return {};
    std::vector<QUrl> urls;
    for (const FileUrl& file : MixedInKeyCollection::tracks(rows, *database))
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.path())));
    return urls;
}

}  // namespace

QString mixedInKeyPlaylist() { return QString::fromLatin1(MixedInKeyCollection::dragType); }

QStringList types() { return {QStringLiteral("text/uri-list"), mixedInKeyPlaylist()}; }

bool accepts(const QMimeData& data) {
    for (const QString& type : types())
        if (data.hasFormat(type)) return true;
    return false;
}

std::vector<Provider> providers(const QMimeData& data) {
    std::vector<Provider> made;
    // Checked first, and returns at once, so that a drop carrying both formats doesn't deliver its
    // tracks twice.
    if (data.hasFormat(mixedInKeyPlaylist())) {
        const QByteArray bytes = data.data(mixedInKeyPlaylist());
        made.push_back([dragData = bytes.toStdString()] { return collectionTracks(dragData); });
        return made;
    }
    for (const QUrl& url : data.urls()) made.push_back([url] { return std::vector<QUrl>{url}; });
    return made;
}

void loadURLs(std::vector<Provider> providers, std::function<void(std::vector<QUrl>)> completion) {
    auto results = std::make_shared<Results>();
    // Sized before any load starts: the vector never reallocates while the loads write to their
    // slots.
    results->parts.resize(providers.size());
    results->remaining = providers.size();
    results->completion = std::move(completion);
    // With no loads nothing would ever count down to zero, so the empty answer is posted here.
    if (providers.empty()) {
        deliver(results);
        return;
    }
    for (std::size_t i = 0; i < providers.size(); ++i) {
        backgroundPool().start([results, i, provider = std::move(providers[i])] {
            std::vector<QUrl> urls;
            try {
                urls = provider();
            } catch (...) {
                // A failed load must still reach the countdown below, or `completion` would never
                // be called.
                urls.clear();
            }
            bool last = false;
            {
                std::lock_guard guard(results->lock);
                results->parts[i] = std::move(urls);
                // Counting down under the lock makes exactly one load see zero: with three, they
                // see 2, 1 and 0 in whatever order they finish.
                last = --results->remaining == 0;
            }
            if (last) deliver(results);
        });
    }
}

void loadURLs(const QMimeData& data, std::function<void(std::vector<QUrl>)> completion) {
    loadURLs(providers(data), std::move(completion));
}

std::vector<FileUrl> localFiles(const std::vector<QUrl>& urls) {
    std::vector<FileUrl> files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (path.isEmpty()) continue;
        // The second argument tells whether the path ends in a slash: true for "/music/set/",
        // false for "/music/a.mp3".
        files.push_back(FileUrl::fromPath(path.toStdString(), path.endsWith(QLatin1Char('/'))));
    }
    return files;
}

}  // namespace FileDrop
