#pragma once

#include <QStyledItemDelegate>

class TrackListModel;
struct TrackRow;

// Paints the cells of the track table from the model's `TrackRow`s on the shared column grid:
// the number, playing mark, key and energy chips, title (with a split track's bars), artist,
// genre, tempo with its stretch, time, rating stars and status symbol; odd rows striped,
// played rows dimmed. A click anywhere in a rating cell steps the rating. Main thread only.
class TrackRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int rowHeight = 26;

    explicit TrackRowDelegate(TrackListModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Draws one cell of `row` into `content` (the cell's part of the grid).
    static void paintCell(QPainter& painter, int column, const TrackRow& row, const QRect& content);

private:
    TrackListModel& model_;
};
