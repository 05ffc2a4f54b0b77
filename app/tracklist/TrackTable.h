#pragma once

#include "config/Uuid.h"

#include <QTableView>

#include <functional>
#include <set>

class TrackListModel;
class TrackRowDelegate;

// The table of the track list: rows of `TrackListModel` painted by `TrackRowDelegate`, 26
// points high, without header or grid, scrolled by pixels. Its selection is the set
// document's selection (by entry id, both ways). Rows are dragged out as their files, with
// `TrackDragPreview` pictures stacked 6 points apart; dropped between rows they reorder the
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

    // The drag picture of the given rows.
    QPixmap dragPixmap(const std::vector<int>& rows) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void fitColumns();
    void storeSelection();

    TrackListModel& model_;
    TrackRowDelegate* delegate_;
    bool showingSelection_ = false;
};
