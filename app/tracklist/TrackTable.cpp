#include "app/tracklist/TrackTable.h"

#include "app/document/SetDocument.h"
#include "app/tracklist/TrackColumns.h"
#include "app/tracklist/TrackDragPreview.h"
#include "app/tracklist/TrackListModel.h"
#include "app/tracklist/TrackRowDelegate.h"
#include "app/widgets/Theme.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <memory>

TrackTable::TrackTable(TrackListModel& model, QWidget* parent)
    : QTableView(parent), model_(model), delegate_(new TrackRowDelegate(model, this)) {
    setModel(&model_);
    setItemDelegate(delegate_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(TrackRowDelegate::rowHeight);
    verticalHeader()->setMinimumSectionSize(TrackRowDelegate::rowHeight);
    horizontalHeader()->setMinimumSectionSize(0);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragDropOverwriteMode(false);
    setDefaultDropAction(Qt::CopyAction);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Theme::window);
    colours.setColor(QPalette::Window, Theme::window);
    QColor selected = Theme::selection;
    selected.setAlphaF(0.3f);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) colours.setColor(group, QPalette::Highlight, selected);
    setPalette(colours);
    viewport()->setPalette(colours);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { storeSelection(); });
    // Rows that come and go keep the document's selection on screen.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&model_, signal, this, [this] { showSelection(); });
    connect(&model_, &QAbstractItemModel::layoutChanged, this, [this] { showSelection(); });
    if (SetDocument* document = model_.document())
        connect(document, &SetDocument::selectionChanged, this, [this] { showSelection(); });
    fitColumns();
    showSelection();
}

std::set<Uuid> TrackTable::idsAt(int row) const {
    if (row < 0 || row >= model_.rowCount()) return {};
    const Uuid& id = model_.row(row).id;
    const SetDocument* document = model_.document();
    if (document != nullptr && document->selection().count(id) > 0) return document->selection();
    return {id};
}

void TrackTable::showSelection() {
    const SetDocument* document = model_.document();
    if (document == nullptr) return;
    QItemSelection selection;
    for (const Uuid& id : document->selection())
        if (const auto row = model_.rowOf(id))
            selection.select(model_.index(*row, 0), model_.index(*row, TrackColumns::count - 1));
    showingSelection_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    showingSelection_ = false;
}

void TrackTable::storeSelection() {
    SetDocument* document = model_.document();
    if (showingSelection_ || document == nullptr) return;
    std::set<Uuid> ids;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (index.row() < model_.rowCount()) ids.insert(model_.row(index.row()).id);
    document->setSelection(std::move(ids));
}

void TrackTable::fitColumns() {
    const auto sections = TrackColumns::sectionWidths(viewport()->width());
    for (int column = 0; column < TrackColumns::count; ++column) setColumnWidth(column, sections[std::size_t(column)]);
}

void TrackTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitColumns();
}

QPixmap TrackTable::dragPixmap(const std::vector<int>& rows) const {
    const qreal scale = devicePixelRatioF();
    std::vector<QPixmap> pictures;
    QSize size;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TrackRow& row = model_.row(rows[i]);
        pictures.push_back(TrackDragPreview::render(row.key, row.title,
                                                    row.artist.isEmpty() ? std::nullopt : std::optional(row.artist), scale));
        const QSize points = pictures.back().deviceIndependentSize().toSize();
        size = size.expandedTo(QSize(points.width(), points.height() + 6 * int(i)));
    }
    if (pictures.empty()) return {};
    // Each further track lies 6 points lower than the one before.
    QPixmap stacked(size * scale);
    stacked.setDevicePixelRatio(scale);
    stacked.fill(Qt::transparent);
    QPainter painter(&stacked);
    for (std::size_t i = pictures.size(); i-- > 0;) painter.drawPixmap(QPointF(0, 6.0 * double(i)), pictures[i]);
    return stacked;
}

void TrackTable::startDrag(Qt::DropActions) {
    std::vector<int> rows;
    QModelIndexList indexes;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
        indexes.append(index);
    }
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end());
    auto* drag = new QDrag(this);
    drag->setMimeData(model_.mimeData(indexes));
    drag->setPixmap(dragPixmap(rows));
    drag->setHotSpot(QPoint(0, TrackRowDelegate::rowHeight / 2 + 4));
    // The drop decides what happens (a reorder here, a copy elsewhere); nothing is removed here.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void TrackTable::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!menu || !index.isValid()) return;
    std::unique_ptr<QMenu> shown(menu(idsAt(index.row())));
    if (shown) shown->exec(event->globalPos());
}

void TrackTable::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.column() == TrackColumns::rating || !primaryAction) return;
    primaryAction(idsAt(index.row()));
}

void TrackTable::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (focused) focused();
}
