#pragma once

#include "app/document/SetDocument.h"
#include "app/tracklist/TrackRow.h"
#include "config/Uuid.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The track table's model over one set document: one row per track in set order, keyed by
// the track's entry id, one column per cell of `TrackColumns`. It follows the document: a
// change emits row removals, insertions, a layout change for a new order and `dataChanged`
// for the rows whose contents changed, never a reset, so selection and scroll position stay.
//
// Drags out of the table carry the tracks' files as URLs and, for a reorder inside the same
// table, their positions; drops between rows reorder the set (rows of this table) or import
// what `FileDrop` delivers (files, folders, Mixed In Key collections) at that position.
// Main thread only.
class TrackListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The format of a reorder drag: the dragged positions, for this model only.
    static const QString rowsType;

    explicit TrackListModel(SetDocument* document, QObject* parent = nullptr);

    SetDocument* document() const { return document_; }
    const std::vector<TrackRow>& rows() const { return rows_; }
    const TrackRow& row(int row) const { return rows_.at(std::size_t(row)); }
    std::optional<int> rowOf(const Uuid& id) const;

    // Brings the rows to the document's tracks: removals, insertions, a new order and the
    // rows that look different now.
    void refresh();

    // A click on the row's stars: asks the document for the next rating.
    void rate(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // Display: the cell's text (the tempo cell reads "stretch bpm"); tool tips: the cells'
    // help texts; for screen readers (`Qt::AccessibleTextRole`), what a cell that shows no text
    // stands for: "playing" or "not playing", the status's help or "ready", and for a cell
    // left empty what it lacks ("no key").
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The screen readers' text of the cell of `row` in `column` (above), none where the shown
    // text serves.
    static QVariant accessibleText(const TrackRow& row, int column);
    // The columns' titles (`TrackColumns::heading`), and for screen readers
    // (`Qt::AccessibleTextRole`) `TrackColumns::accessibleTitle`: the table draws its header
    // itself, so these are what screen readers name the columns by.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // `row` −1 with a valid `parent` drops at that row; −1 without one at the end.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    // What a row was made from: its track, the file's path as compared for split files, and
    // the set tempo.
    struct RowSource {
        Track track;
        std::string path;
        double bpm = 0;
    };
    // The rows of the document now and what each was made from, each row made again only when
    // what it shows changed (a track's tags, analysis or status, its part, the set tempo,
    // playing or played) and otherwise taken from the present rows.
    std::pair<std::vector<TrackRow>, std::vector<RowSource>> nextRows();
    // For the same tracks in the same order (an analysis result, a tempo change): each row is
    // compared with its own track, without walking maps of the whole set, and only the rows
    // that look different are made again.
    void refreshInPlace();
    // Whether the path of each source occurs in more than one of them.
    static std::vector<bool> sharedPaths(const std::vector<RowSource>& sources);
    void reorderRows(const std::vector<Uuid>& order);

    QPointer<SetDocument> document_;
    std::vector<TrackRow> rows_;
    std::vector<RowSource> sources_;  // of the rows, in the rows' order
    std::vector<bool> shared_;        // of the rows: their file is in another row too
    QString token_;  // tells this model's reorder drags from another table's
};
