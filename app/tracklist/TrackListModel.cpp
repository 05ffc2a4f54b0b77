/*
 * Mirrors a document's tracks as table rows and turns drags and drops into requests to that
 * document. The document's signals lead to `refresh`, which updates the rows in place when the
 * order of ids is unchanged and otherwise removes, inserts and reorders until they match. `rows_`,
 * `sources_` and `shared_` run in parallel by index, so they must agree again whenever a refresh
 * ends. User actions such as `rate` and a reorder drop leave the rows alone: they call the
 * document and the rows follow through its signals.
 */
#include "app/tracklist/TrackListModel.h"

#include "app/document/SetDocument.h"
#include "app/tracklist/FileDrop.h"
#include "app/tracklist/TrackColumns.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

const QString TrackListModel::rowsType = QStringLiteral("application/x-ravelmint-track-rows");

namespace {

// Calls `emitRun(first, last)` for each run of consecutive indexes in ascending `indexes`.
template <typename Function>
void forEachRun(const std::vector<int>& indexes, Function emitRun) {
    // Indexes 2, 3, 4, 7 give the calls (2, 4) and (7, 7); an empty list gives none.
    for (std::size_t i = 0; i < indexes.size();) {
        std::size_t j = i;
        while (j + 1 < indexes.size() && indexes[j + 1] == indexes[j] + 1) ++j;
        emitRun(indexes[i], indexes[j]);
        i = j + 1;
    }
}

}  // namespace

// The first rows are filled in without insert signals, as no view can be attached yet. The random
// token differs per model, so a drag from another table is not taken for a reorder here.
TrackListModel::TrackListModel(SetDocument* document, QObject* parent)
    : QAbstractTableModel(parent), document_(document), token_(QString::fromStdString(Uuid::random().text())) {
    // Without a document the model stays empty, and the methods that need one return early.
    if (document_ == nullptr) return;
    std::tie(rows_, sources_) = nextRows();
    shared_ = sharedPaths(sources_);
    // One slot serves the four signals because `refresh` works out for itself what changed.
    for (auto signal : {&SetDocument::tracksChanged, &SetDocument::tempoChanged, &SetDocument::nowPlayingChanged,
                        &SetDocument::playedChanged})
        connect(document_, signal, this, &TrackListModel::refresh);
}

namespace {

// Whether a row made from `made` at the set tempo `madeBPM` shows what one made from `track`
// at `bpm` would.
bool sameSource(const Track& made, double madeBPM, const Track& track, double bpm) {
    // Decides whether an old row may be kept, so whatever a row takes from its track has to be
    // compared here, or the row would go stale. Playing, played and the part are not properties of
    // the track and are compared by the callers.
    return made.entry.file == track.entry.file && made.tags == track.tags && made.analysis == track.analysis &&
           made.headerDuration == track.headerDuration && made.status == track.status && madeBPM == bpm;
}

// The track bars a split file's entry plays.
std::optional<std::pair<std::int64_t, std::int64_t>> partOf(const SetLayout& layout, std::size_t i, bool shared) {
    // A file used once shows no part. The bounds check covers a layout with fewer entries than
    // there are tracks.
    if (!shared || i >= layout.entries.size()) return std::nullopt;
    return std::pair{layout.entries[i].cueInBar, layout.entries[i].cueOutBar};
}

}  // namespace

// Counts the paths first and then marks them: paths a, b, a give true, false, true. The map's keys
// are views into `sources`, which must not change while it is in use.
std::vector<bool> TrackListModel::sharedPaths(const std::vector<RowSource>& sources) {
    std::unordered_map<std::string_view, int> uses;
    uses.reserve(sources.size());
    for (const RowSource& source : sources) ++uses[source.path];
    std::vector<bool> shared(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) shared[i] = uses[sources[i].path] > 1;
    return shared;
}

// Builds the new rows beside the present ones without signals. The two members are treated
// differently: rows are copied, because `refresh` still compares against them, while reusable
// sources are moved out of `sources_`. The caller therefore has to replace `sources_` with the
// returned ones before it is used again.
std::pair<std::vector<TrackRow>, std::vector<TrackListModel::RowSource>> TrackListModel::nextRows() {
    const SetDocument& document = *document_;
    const std::vector<Track>& tracks = document.tracks();
    const SetLayout& layout = document.layout();
    std::unordered_map<Uuid, std::size_t> present;
    present.reserve(rows_.size());
    // Maps an id to its present index, which serves `rows_` and `sources_` alike.
    for (std::size_t i = 0; i < rows_.size(); ++i) present.emplace(rows_[i].id, i);
    // A row is made again only when its track changed; the path of a file kept is not worked
    // out again either.
    std::vector<RowSource> sources;
    sources.reserve(tracks.size());
    std::vector<std::optional<std::size_t>> kept(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        const auto found = present.find(track.id());
        if (found != present.end()) {
            RowSource& old = sources_[found->second];
            if (sameSource(old.track, old.bpm, track, layout.bpm)) {
                kept[i] = found->second;
                // Moving keeps the stored path and leaves a hollow entry behind in `sources_`.
                sources.push_back(std::move(old));
                continue;
            }
        }
        sources.push_back(RowSource{track, track.entry.file.standardizedPath(), layout.bpm});
    }
    // Files that occur in more than one track show the bars each entry plays.
    const std::vector<bool> shared = sharedPaths(sources);
    std::vector<TrackRow> made;
    made.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        const auto part = partOf(layout, i, shared[i]);
        const bool playing = document.nowPlaying().count(track.id()) > 0;
        const bool played = document.played().count(track.id()) > 0;
        if (kept[i]) {
            const TrackRow& row = rows_[*kept[i]];
            // An unchanged track can still need a new row, for example when it starts playing.
            if (row.part == part && row.isPlaying == playing && row.wasPlayed == played) {
                made.push_back(row);
                // The kept row may come from another place in the list, so its number is set
                // again, counted from 1.
                made.back().position = std::int64_t(i) + 1;
                continue;
            }
        }
        made.emplace_back(std::int64_t(i) + 1, track, part, layout.bpm, playing, played);
    }
    return {std::move(made), std::move(sources)};
}

// A linear search; none when the id has no row.
std::optional<int> TrackListModel::rowOf(const Uuid& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return int(i);
    return std::nullopt;
}

// Takes the rows from the old state to the new one in steps a view can follow: removals,
// insertions, one reorder, then changed contents. After the insertions the rows hold the same
// tracks as `next`, which the reorder relies on, and after the reorder they can be compared index
// by index.
void TrackListModel::refresh() {
    if (document_ == nullptr) return;
    const std::vector<Track>& tracks = document_->tracks();
    // Compares ids alone, so a change to a track's tags or analysis still takes the short way.
    const bool sameOrder = tracks.size() == rows_.size() &&
                           std::equal(tracks.begin(), tracks.end(), rows_.begin(),
                                      [](const Track& track, const TrackRow& row) { return track.id() == row.id; });
    if (sameOrder) {
        refreshInPlace();
        return;
    }
    // Not a structured binding: the lambdas below take `next`, which clang 14 does not allow.
    std::vector<TrackRow> next;
    std::vector<RowSource> sources;
    // Must run before a row is removed, because it finds `sources_` entries through the indexes of
    // `rows_`.
    std::tie(next, sources) = nextRows();

    // Rows whose track is gone, last first so the indexes stay valid.
    std::unordered_set<Uuid> nextIDs;
    for (const TrackRow& row : next) nextIDs.insert(row.id);
    std::vector<int> gone;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (nextIDs.count(rows_[i].id) == 0) gone.push_back(int(i));
    // Joins neighbours into one removal: with 1, 2 and 5 gone, row 5 is removed first and then
    // rows 1 to 2. Going forwards, the first removal would shift the indexes still to come.
    for (auto it = gone.rbegin(); it != gone.rend();) {
        int last = *it;
        int first = last;
        while (++it != gone.rend() && *it == first - 1) first = *it;
        // Qt requires this call before the data changes and its counterpart after it; the range
        // includes both ends.
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }

    // New tracks, each run at its place in the new order as far as the rows reach.
    std::unordered_set<Uuid> present;
    // Collected after the removals, so these are the rows that stay.
    for (const TrackRow& row : rows_) present.insert(row.id);
    std::vector<int> added;
    for (std::size_t i = 0; i < next.size(); ++i)
        if (present.count(next[i].id) == 0) added.push_back(int(i));
    // Runs come in ascending order, so earlier ones are already in place: rows A, B becoming X, A,
    // Y, B insert X at 0 and then Y at 2. The rows are copied, as `next` is still read below.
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
    // Compares by id and stops at the first difference, so a plain insertion or removal emits no
    // layout change.
    for (std::size_t i = 0; i < rows_.size() && !reordered; ++i) reordered = rows_[i].id != order[i];
    if (reordered) reorderRows(order);

    // The rows now stand in the tracks' order, as the sources do.
    sources_ = std::move(sources);
    shared_ = sharedPaths(sources_);

    // Rows that look different now.
    std::vector<int> changed;
    for (std::size_t i = 0; i < next.size(); ++i) {
        // Rows just inserted are copies of `next`, so the ones found here are rows that were kept.
        if (rows_[i] == next[i]) continue;
        rows_[i] = std::move(next[i]);
        changed.push_back(int(i));
    }
    // One signal for a run of neighbouring rows, covering the full width of the table.
    forEachRun(changed, [&](int first, int last) {
        emit dataChanged(index(first, 0), index(last, TrackColumns::count - 1));
    });
}

// Requires rows, sources and tracks to have the same length and order, which `refresh` has
// checked. The first loop brings the sources up to date and the second compares the rows, since
// the shared flags in between depend on the sources together.
void TrackListModel::refreshInPlace() {
    const SetDocument& document = *document_;
    const std::vector<Track>& tracks = document.tracks();
    const SetLayout& layout = document.layout();
    // The rows whose track or tempo changed; a file changed in place changes which paths are
    // shared.
    std::vector<bool> remade(tracks.size(), false);
    bool pathsChanged = false;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        RowSource& source = sources_[i];
        if (sameSource(source.track, source.bpm, tracks[i], layout.bpm)) continue;
        remade[i] = true;
        if (source.track.entry.file != tracks[i].entry.file) {
            source.path = tracks[i].entry.file.standardizedPath();
            pathsChanged = true;
        }
        source.track = tracks[i];
        source.bpm = layout.bpm;
    }
    // Must come before the rows are compared, since one track's file affects others: when one of
    // two entries of the same file gets another file, the remaining entry stops showing its part.
    if (pathsChanged) shared_ = sharedPaths(sources_);
    std::vector<int> changed;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        TrackRow& row = rows_[i];
        const Uuid& id = tracks[i].id();
        const auto part = partOf(layout, i, shared_[i]);
        const bool playing = document.nowPlaying().count(id) > 0;
        const bool played = document.played().count(id) > 0;
        // The cheap test first: no row is built when nothing it is made from has changed.
        if (!remade[i] && row.part == part && row.isPlaying == playing && row.wasPlayed == played) continue;
        TrackRow next(std::int64_t(i) + 1, tracks[i], part, layout.bpm, playing, played);
        // A remade row can look the same as before, and then no signal goes out.
        if (row == next) continue;
        row = std::move(next);
        changed.push_back(int(i));
    }
    forEachRun(changed, [&](int first, int last) {
        emit dataChanged(index(first, 0), index(last, TrackColumns::count - 1));
    });
}

// Expects `order` to hold the id of each present row once; `at` throws on a missing id. Views keep
// selection and current row in persistent indexes, so these are translated between the two layout
// signals.
void TrackListModel::reorderRows(const std::vector<Uuid>& order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::unordered_map<Uuid, int> newRow;
    for (std::size_t i = 0; i < order.size(); ++i) newRow[order[i]] = int(i);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    // Runs before the rows are moved, as it reads their ids at the old places. With A, B, C
    // becoming C, A, B, an index on A goes from row 0 to row 1.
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

// Ignores a row out of range and a row without a rating. The stars shown change when the
// document's signal brings a refresh.
void TrackListModel::rate(int row) {
    if (document_ == nullptr || row < 0 || row >= int(rows_.size()) || !rows_[std::size_t(row)].rating) return;
    const TrackRow& target = rows_[std::size_t(row)];
    document_->rate(target.id, TrackRow::nextRating(*target.rating));
}

// Rows have no children, so a valid parent has none; the same goes for columns.
int TrackListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int TrackListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : TrackColumns::count; }

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const TrackRow& row = rows_[std::size_t(index.row())];
    using namespace TrackColumns;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case number: return QString::number(row.position);
        // An empty string for a missing value leaves the cell blank; `accessibleText` then says
        // what is missing.
        case key: return row.key ? QString::fromStdString(row.key->description()) : QString();
        case energy: return row.energy ? QString::number(*row.energy) : QString();
        case title: return row.part ? row.title + QLatin1Char(' ') + row.partText() : row.title;
        case artist: return row.artist;
        case genre: return row.genre;
        // The trim removes the joining space when one of the two halves is empty.
        case bpm: return row.tempo ? (row.tempo->stretch + QLatin1Char(' ') + row.tempo->bpm).trimmed() : QString();
        // Qualified because plain `time` would also find the C library's function.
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
    if (role == Qt::AccessibleTextRole) return accessibleText(row, index.column());
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignment(index.column()));
    return {};
}

// An invalid result means that the displayed text can be read out as it is. Playing and status
// give a text in both states, because these cells display none.
QVariant TrackListModel::accessibleText(const TrackRow& row, int column) {
    using namespace TrackColumns;
    switch (column) {
    case playing: return row.isPlaying ? tr("playing") : tr("not playing");
    case key: return row.key ? QVariant() : tr("no key");
    case energy: return row.energy ? QVariant() : tr("no energy");
    case artist: return row.artist.isEmpty() ? QVariant(tr("no artist")) : QVariant();
    case genre: return row.genre.isEmpty() ? QVariant(tr("no genre")) : QVariant();
    case bpm: return row.tempo ? QVariant() : tr("no BPM");
    case TrackColumns::time: return row.time.isEmpty() ? QVariant(tr("no duration")) : QVariant();
    case rating: return row.rating ? QVariant() : tr("no rating");
    case status: return row.status.symbol == TrackRow::Symbol::none ? tr("ready") : row.status.help;
    default: return {};
    }
}

// Rows have no header titles, so the vertical orientation returns nothing.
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

// Packs a drag in two forms: file URLs for other programs, and the token followed by row positions
// for this model. `dropMimeData` reads the second in the same order, so the two must change
// together.
QMimeData* TrackListModel::mimeData(const QModelIndexList& indexes) const {
    // A selected row arrives as one index per column; the set reduces them to one position and
    // sorts them into row order.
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

// Looks at the formats alone. Rows of another table pass here too and are sorted out by the token
// when dropped.
bool TrackListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
    return data != nullptr && (data->hasFormat(rowsType) || FileDrop::accepts(*data));
}

// Chooses between a reorder and an import. A drag with this model's token reorders; other data,
// including rows dragged from another table, is imported through its files.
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
                // The set may have shrunk during the drag, so positions past the end are skipped;
                // the −1 above covers a value that could not be read.
                if (position >= 0 && position < qint64(rows_.size())) sources.insert(std::size_t(position));
            }
            if (sources.empty()) return false;
            // The target is the gap as numbered before the move. With 5 rows, −1 and numbers above
            // 5 become 5, the end.
            document_->move(sources, row < 0 ? rows_.size() : std::min(std::size_t(row), rows_.size()));
            return true;
        }
    }
    if (!FileDrop::accepts(*data)) return false;
    // Left empty for a drop without a row.
    std::optional<std::int64_t> at;
    if (row >= 0) at = row;
    // The callback may run after the document is gone, so it holds a guarded pointer, and it does
    // not capture the model.
    QPointer<SetDocument> document = document_;
    FileDrop::loadURLs(*data, [document, at](const std::vector<QUrl>& urls) {
        const std::vector<FileUrl> files = FileDrop::localFiles(urls);
        if (document && !files.empty()) document->importItems(files, at);
    });
    // Tells the view that the drop was taken, not that files were found.
    return true;
}
