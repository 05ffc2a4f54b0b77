#pragma once

#include <QString>
#include <QUrl>

#include <vector>

class QMimeData;

// What a dragged row of the sets sidebar carries: an empty item of the application's own type,
// which tells a receiver that sidebar entries are dragged, and the entries' URLs as a URI list
// (set files and group folders as file URLs, the loaded set from outside the sets folder as the
// pseudo-URL "ravelmint:loaded-set"), which the sidebar and other programs read.
namespace LibraryDrag {

// "application/x-ravelmint-library-item".
QString type();
// The URL a row's selection value travels as: the pseudo-URL stays as it is, a path becomes a
// file URL.
QUrl url(const QString& value);
// The drag data for `values` (row selection values); the caller owns it.
QMimeData* mimeData(const std::vector<QString>& values);
// Whether `data` comes from a sidebar row.
bool isLibraryItem(const QMimeData& data);

}  // namespace LibraryDrag
