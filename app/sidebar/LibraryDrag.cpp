/*
 * Packs sidebar rows into drag data and recognises it again by format name alone; the URL list
 * carries the content.
 */
#include "app/sidebar/LibraryDrag.h"

#include "app/library/SetLibraryModel.h"

#include <QByteArray>
#include <QList>
#include <QMimeData>

namespace LibraryDrag {

QString type() { return QStringLiteral("application/x-ravelmint-library-item"); }

QUrl url(const QString& value) {
    if (value == SetLibraryModel::loadedSet) return QUrl(value);
    return QUrl::fromLocalFile(value);
}

QMimeData* mimeData(const std::vector<QString>& values) {
    auto* data = new QMimeData;
    // The bytes stay empty because isLibraryItem tests only that the format is present.
    data->setData(type(), QByteArray());
    QList<QUrl> urls;
    for (const QString& value : values) urls.append(url(value));
    data->setUrls(urls);
    return data;
}

bool isLibraryItem(const QMimeData& data) { return data.hasFormat(type()); }

}  // namespace LibraryDrag
