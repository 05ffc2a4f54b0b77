#pragma once

#include "config/FileUrl.h"
#include "config/Uuid.h"

#include <QTableView>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class TrackListModel;
class TrackRowDelegate;

// The table of the track list: rows of `TrackListModel` painted by `TrackRowDelegate`, 26
// points high, without header or grid, scrolled by pixels. Its selection is the set
// document's selection (by entry id, both ways). Rows are dragged out as their files, with
// `TrackDragPreview` pictures stacked 6 points apart from the pointer; dropped between rows they reorder the
// set, and files dropped between rows are imported there. Main thread only.
class TrackTable : public QTableView {
public:
    explicit TrackTable(TrackListModel& model, QWidget* parent = nullptr);

    TrackListModel& trackModel() const { return model_; }

    // The ids a context menu or double-click acts on at `row`: the selection when the row is
    // part of it, else the row alone; none outside the rows.
    std::set<Uuid> idsAt(int row) const;

    // Runs the context menu for ids (the list view builds it); null means no menu.
    std::function<class QMenu*(const std::set<Uuid>&)> menu;
    // The double-click on a row, with the ids it acts on.
    std::function<void(const std::set<Uuid>&)> primaryAction;
    // The table took the keyboard focus.
    std::function<void()> focused;

    // Shows the document's selection (called when it changes elsewhere).
    void showSelection();

    // The picture of a dragged file at `scale` device pixels per point: the `TrackDragPreview`
    // of the set's first track with that file (the tags' key, else the analysed one; the tags'
    // title, else the file name), none when the set holds no such track. Tests replace it.
    std::function<std::optional<QPixmap>(const FileUrl& file, qreal scale)> dragImage;

    // What a drag of `rows` (ascending) carries when pressed at `pointer` (viewport
    // coordinates): one picture composing the rows' pictures and the point of it under the
    // pointer. The pictures start at the pointer's x; the first one is centred on its row's
    // middle and each row lies 6 points further down per place in the drag. A row without a
    // picture keeps its own look where it lies in the table.
    struct DragPicture {
        QPixmap pixmap;
        QPoint hotSpot;
    };
    DragPicture dragPicture(const std::vector<int>& rows, QPoint pointer) const;
    // The picture alone, for a drag pressed at the left end of the first row's middle.
    QPixmap dragPixmap(const std::vector<int>& rows) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void fitColumns();
    std::optional<QPixmap> documentDragImage(const FileUrl& file, qreal scale) const;
    QRect rowRect(int row) const;
    QPixmap rowImage(int row) const;
    void storeSelection();

    TrackListModel& model_;
    TrackRowDelegate* delegate_;
    bool showingSelection_ = false;
    QPoint pressedAt_;
};
