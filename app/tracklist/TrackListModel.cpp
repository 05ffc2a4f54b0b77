#include "app/tracklist/TrackListModel.h"

#include "app/document/SetDocument.h"
#include "app/tracklist/FileDrop.h"
#include "app/tracklist/TrackColumns.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <map>
#include <unordered_map>
#include <unordered_set>

const QString TrackListModel::rowsType = QStringLiteral("application/x-ravelmint-track-rows");

namespace {

// Calls `emitRun(first, last)` for each run of consecutive indexes in ascending `indexes`.
template <typename Function>
void forEachRun(const std::vector<int>& indexes, Function emitRun) {
    for (std::size_t i = 0; i < indexes.size();) {
        std::size_t j = i;
        while (j + 1 < indexes.size() && indexes[j + 1] == indexes[j] + 1) ++j;
        emitRun(indexes[i], indexes[j]);
        i = j + 1;
    }
}

}  // namespace

TrackListModel::TrackListModel(SetDocument* document, QObject* parent)
    : QAbstractTableModel(parent), document_(document), token_(QString::fromStdString(Uuid::random().text())) {
    if (document_ == nullptr) return;
    rows_ = nextRows();
    for (auto signal : {&SetDocument::tracksChanged, &SetDocument::tempoChanged, &SetDocument::nowPlayingChanged,
                        &SetDocument::playedChanged})
        connect(document_, signal, this, &TrackListModel::refresh);
}

std::vector<TrackRow> TrackListModel::nextRows() {
    const SetDocument& document = *document_;
    const std::vector<Track>& tracks = document.tracks();
    const SetLayout& layout = document.layout();
    std::unordered_map<Uuid, std::size_t> present;
    present.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) present.emplace(rows_[i].id, i);
    // A row is made again only when its track changed; the path of a file kept is not worked
    // out again either.
    std::unordered_map<Uuid, RowSource> sources;
    sources.reserve(tracks.size());
    std::vector<bool> kept(tracks.size(), false);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        auto found = sources_.find(track.id());
        kept[i] = found != sources_.end() && found->second.track.entry.file == track.entry.file &&
                  found->second.track.tags == track.tags && found->second.track.analysis == track.analysis &&
                  found->second.track.headerDuration == track.headerDuration && found->second.track.status == track.status &&
                  found->second.bpm == layout.bpm;
        sources.emplace(track.id(), kept[i] ? std::move(found->second)
                                            : RowSource{track, track.entry.file.standardizedPath(), layout.bpm});
    }
    // Files that occur in more than one track show the bars each entry plays.
    std::unordered_map<std::string_view, int> uses;
    for (const auto& [id, source] : sources) ++uses[source.path];
    std::vector<TrackRow> made;
    made.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        const RowSource& source = sources.at(track.id());
        std::optional<std::pair<std::int64_t, std::int64_t>> part;
        if (i < layout.entries.size() && uses[source.path] > 1)
            part = std::pair{layout.entries[i].cueInBar, layout.entries[i].cueOutBar};
        const bool playing = document.nowPlaying().count(track.id()) > 0;
        const bool played = document.played().count(track.id()) > 0;
        const auto old = present.find(track.id());
        if (kept[i] && old != present.end()) {
            const TrackRow& row = rows_[old->second];
            if (row.part == part && row.isPlaying == playing && row.wasPlayed == played) {
                made.push_back(row);
                made.back().position = std::int64_t(i) + 1;
                continue;
            }
        }
        made.emplace_back(std::int64_t(i) + 1, track, part, layout.bpm, playing, played);
    }
    sources_ = std::move(sources);
    return made;
}

std::optional<int> TrackListModel::rowOf(const Uuid& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return int(i);
    return std::nullopt;
}

void TrackListModel::refresh() {
    if (document_ == nullptr) return;
    std::vector<TrackRow> next = nextRows();

    // Rows whose track is gone, last first so the indexes stay valid.
    std::unordered_set<Uuid> nextIDs;
    for (const TrackRow& row : next) nextIDs.insert(row.id);
    std::vector<int> gone;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (nextIDs.count(rows_[i].id) == 0) gone.push_back(int(i));
    for (auto it = gone.rbegin(); it != gone.rend();) {
        int last = *it;
        int first = last;
        while (++it != gone.rend() && *it == first - 1) first = *it;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }

    // New tracks, each run at its place in the new order as far as the rows reach.
    std::unordered_set<Uuid> present;
    for (const TrackRow& row : rows_) present.insert(row.id);
    std::vector<int> added;
    for (std::size_t i = 0; i < next.size(); ++i)
        if (present.count(next[i].id) == 0) added.push_back(int(i));
    forEachRun(added, [&](int first, int last) {
        const int at = std::min(first, int(rows_.size()));
        beginInsertRows({}, at, at + last - first);
        rows_.insert(rows_.begin() + at, next.begin() + first, next.begin() + last + 1);
        endInsertRows();
    });

    // The same tracks in another order.
    std::vector<Uuid> order;
    for (const TrackRow& row : next) order.push_back(row.id);
    bool reordered = false;
    for (std::size_t i = 0; i < rows_.size() && !reordered; ++i) reordered = rows_[i].id != order[i];
    if (reordered) reorderRows(order);

    // Rows that look different now.
    std::vector<int> changed;
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (rows_[i] == next[i]) continue;
        rows_[i] = std::move(next[i]);
        changed.push_back(int(i));
    }
    forEachRun(changed, [&](int first, int last) {
        emit dataChanged(index(first, 0), index(last, TrackColumns::count - 1));
    });
}

void TrackListModel::reorderRows(const std::vector<Uuid>& order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::unordered_map<Uuid, int> newRow;
    for (std::size_t i = 0; i < order.size(); ++i) newRow[order[i]] = int(i);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    for (const QModelIndex& old : persistent)
        moved.append(index(newRow.at(rows_[std::size_t(old.row())].id), old.column()));
    std::vector<TrackRow> reordered(rows_.size());
    for (TrackRow& row : rows_) {
        const int to = newRow.at(row.id);
        reordered[std::size_t(to)] = std::move(row);
    }
    rows_ = std::move(reordered);
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TrackListModel::rate(int row) {
    if (document_ == nullptr || row < 0 || row >= int(rows_.size()) || !rows_[std::size_t(row)].rating) return;
    const TrackRow& target = rows_[std::size_t(row)];
    document_->rate(target.id, TrackRow::nextRating(*target.rating));
}

int TrackListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int TrackListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : TrackColumns::count; }

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const TrackRow& row = rows_[std::size_t(index.row())];
    using namespace TrackColumns;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case number: return QString::number(row.position);
        case key: return row.key ? QString::fromStdString(row.key->description()) : QString();
        case energy: return row.energy ? QString::number(*row.energy) : QString();
        case title: return row.part ? row.title + QLatin1Char(' ') + row.partText() : row.title;
        case artist: return row.artist;
        case genre: return row.genre;
        case bpm: return row.tempo ? (row.tempo->stretch + QLatin1Char(' ') + row.tempo->bpm).trimmed() : QString();
        case TrackColumns::time: return row.time;
        case rating: return row.rating ? QVariant(qlonglong(*row.rating)) : QVariant();
        default: return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        switch (index.column()) {
        case title: return row.part ? tr("Part of a split track") : QVariant();
        case bpm: return row.tempo ? QVariant(row.tempo->help) : QVariant();
        case rating: return row.rating ? QVariant(tr("Rating")) : QVariant();
        case status: return row.status.symbol == TrackRow::Symbol::none ? QVariant() : QVariant(row.status.help);
        default: return {};
        }
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignment(index.column()));
    return {};
}

QVariant TrackListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= TrackColumns::count) return {};
    if (role == Qt::DisplayRole) return TrackColumns::heading(section);
    if (role == Qt::AccessibleTextRole) return TrackColumns::accessibleTitle(section);
    return {};
}

Qt::ItemFlags TrackListModel::flags(const QModelIndex& index) const {
    // Only the gaps between rows take drops, never a row itself.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TrackListModel::mimeTypes() const { return FileDrop::types() << rowsType; }

QMimeData* TrackListModel::mimeData(const QModelIndexList& indexes) const {
    std::set<int> positions;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < int(rows_.size())) positions.insert(index.row());
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    stream << token_;
    for (int position : positions) {
        urls.append(QUrl::fromLocalFile(QString::fromStdString(rows_[std::size_t(position)].file.path())));
        stream << qint64(position);
    }
    data->setUrls(urls);
    data->setData(rowsType, encoded);
    return data;
}

Qt::DropActions TrackListModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

// Files dragged out are copied, never moved: a file manager must not take the user's audio
// file away when a row is dropped on it.
Qt::DropActions TrackListModel::supportedDragActions() const { return Qt::CopyAction; }

bool TrackListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
    return data != nullptr && (data->hasFormat(rowsType) || FileDrop::accepts(*data));
}

bool TrackListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) {
    if (data == nullptr || document_ == nullptr || action == Qt::IgnoreAction) return false;
    if (row < 0 && parent.isValid()) row = parent.row();
    if (data->hasFormat(rowsType)) {
        QByteArray encoded = data->data(rowsType);
        QDataStream stream(&encoded, QIODevice::ReadOnly);
        QString token;
        stream >> token;
        if (token == token_) {
            std::set<std::size_t> sources;
            while (!stream.atEnd()) {
                qint64 position = -1;
                stream >> position;
                if (position >= 0 && position < qint64(rows_.size())) sources.insert(std::size_t(position));
            }
            if (sources.empty()) return false;
            document_->move(sources, row < 0 ? rows_.size() : std::min(std::size_t(row), rows_.size()));
            return true;
        }
    }
    if (!FileDrop::accepts(*data)) return false;
    std::optional<std::int64_t> at;
    if (row >= 0) at = row;
    QPointer<SetDocument> document = document_;
    FileDrop::loadURLs(*data, [document, at](const std::vector<QUrl>& urls) {
        const std::vector<FileUrl> files = FileDrop::localFiles(urls);
        if (document && !files.empty()) document->importItems(files, at);
    });
    return true;
}
