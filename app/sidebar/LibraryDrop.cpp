/*
 * Decides on and carries out sidebar drops: take asks proposal, which asks validate, and performs
 * only what passed, so hover feedback and the drop follow the same rules. The library gets the
 * URLs in a later callback.
 */
#include "app/sidebar/LibraryDrop.h"

#include "app/library/SetLibraryModel.h"
#include "app/sidebar/LibraryDrag.h"
#include "app/tracklist/FileDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>

#include <algorithm>

LibraryDrop::LibraryDrop(std::optional<SetLibrary::Item> target, SetLibraryModel& library)
    : target_(std::move(target)), library_(library) {}

bool LibraryDrop::validate(const QMimeData& data) const {
    const QList<QUrl> urls = data.urls();
    const bool hasFiles = std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    if (LibraryDrag::isLibraryItem(data) || hasFiles || data.hasFormat(FileDrop::mixedInKeyPlaylist())) return true;
    // Reached without a sidebar marker, file URL or Mixed In Key data: a set's row accepts, while
    // a group or no target refuses.
    return target_ && !target_->isGroup();
}

Qt::DropAction LibraryDrop::proposal(const QMimeData& data) const {
    if (!validate(data)) return Qt::IgnoreAction;
    return LibraryDrag::isLibraryItem(data) ? Qt::MoveAction : Qt::CopyAction;
}

bool LibraryDrop::perform(const QMimeData& data) const {
    // The callback can outlive this object and the model, so it captures a guarded pointer and a
    // copy of the target.
    QPointer<SetLibraryModel> library(&library_);
    FileDrop::loadURLs(data, [library, target = target_](std::vector<QUrl> urls) {
        if (library) library->drop(urls, target);
    });
    return true;
}

void LibraryDrop::take(QDropEvent& event) const {
    const Qt::DropAction action = proposal(*event.mimeData());
    if (action == Qt::IgnoreAction) {
        event.ignore();
        return;
    }
    perform(*event.mimeData());
    event.setDropAction(action);
    event.accept();
}
