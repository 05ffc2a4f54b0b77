/*
 * Turns dropped data into file URLs by one of two routes: plain file URLs are answered on the
 * spot, a collection drag by a library lookup in the background. Callers must therefore expect
 * `completion` to run either before `loadURLs` returns or later.
 */
#include "app/shell/FileDrop.h"

#include "app/document/ForEachConcurrently.h"
#include "app/shell/PastedTracks.h"
#include "tags/MixedInKeyCollection.h"

#include <QMimeData>
#include <QtConcurrent/QtConcurrent>

#include <string>

namespace {

QString collectionType() { return QString::fromLatin1(MixedInKeyCollection::dragType.data(), MixedInKeyCollection::dragType.size()); }

}  // namespace

bool FileDrop::accepts(const QMimeData& data) {
    return !PastedTracks::fileURLs(data).empty() || data.hasFormat(collectionType());
}

void FileDrop::loadURLs(const QMimeData& data, QObject* context, std::function<void(std::vector<FileUrl>)> completion) {
    std::vector<FileUrl> files = PastedTracks::fileURLs(data);
    // File URLs win when a drag carries both kinds. Data of neither kind completes with an empty
    // list.
    if (!files.empty() || !data.hasFormat(collectionType())) {
        completion(std::move(files));
        return;
    }
    const QByteArray bytes = data.data(collectionType());
    // The rows are parsed before the task starts, so it does not touch `data`, which need not
    // outlive this call.
    std::vector<std::int64_t> rows = MixedInKeyCollection::rows(std::string_view(bytes.constData(), bytes.size()));
    QtConcurrent::run(&backgroundPool(),
                      [rows = std::move(rows)] {
                          const std::optional<FileUrl> database = MixedInKeyCollection::database();
                          return database ? MixedInKeyCollection::tracks(rows, *database) : std::vector<FileUrl>{};
                      })
        .then(context, [completion = std::move(completion)](std::vector<FileUrl> tracks) { completion(std::move(tracks)); });
}
