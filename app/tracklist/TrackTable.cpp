/*
 * Keeps two selections in step, the view's and the document's, and turns a press on a row into a
 * drag, a menu or an action. Changes travel both ways through storeSelection and showSelection,
 * with showingSelection_ breaking the circle. A drag starts in mousePressEvent, which records the
 * point, and goes on in startDrag, where dragPicture composes one pixmap out of previews or
 * grabbed rows. Menu and double-click both resolve their targets with idsAt. Column widths follow
 * the viewport's width at each resize.
 */
#include "app/tracklist/TrackTable.h"

#include "app/document/SetDocument.h"
#include "app/tracklist/TrackColumns.h"
#include "app/tracklist/TrackDragPreview.h"
#include "app/tracklist/TrackListModel.h"
#include "app/tracklist/TrackRowDelegate.h"
#include "app/widgets/Theme.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <memory>

TrackTable::TrackTable(TrackListModel& model, QWidget* parent)
    : QTableView(parent), model_(model), delegate_(new TrackRowDelegate(model, this)) {
    setModel(&model_);
    setItemDelegate(delegate_);
    setAccessibleName(QCoreApplication::translate("TrackTable", "Tracks"));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(TrackRowDelegate::rowHeight);
    verticalHeader()->setMinimumSectionSize(TrackRowDelegate::rowHeight);
    // Without this the header's style-dependent minimum could stand in the way of narrow columns.
    horizontalHeader()->setMinimumSectionSize(0);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table, as it leaves every control: a table's own Tab goes round its cells.
    setTabKeyNavigation(false);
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
    // The highlight is translucent and set for both groups, so selected rows look the same when
    // the window is not the active one.
    QColor selected = Theme::selection;
    selected.setAlphaF(0.3f);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) colours.setColor(group, QPalette::Highlight, selected);
    setPalette(colours);
    viewport()->setPalette(colours);

    // Has to come after setModel, which creates the selection model. A later setModel would bring
    // a new one without this connection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { storeSelection(); });
    // Rows that come and go keep the document's selection on screen.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&model_, signal, this, [this] { showSelection(); });
    connect(&model_, &QAbstractItemModel::layoutChanged, this, [this] { showSelection(); });
    if (SetDocument* document = model_.document())
        connect(document, &SetDocument::selectionChanged, this, [this] { showSelection(); });
    dragImage = [this](const FileUrl& file, qreal scale) { return documentDragImage(file, scale); };
    fitColumns();
    showSelection();
}

// Membership is tested against the document's selection, not the view's. With A and B selected,
// the row of B gives {A, B}, while the row of C gives {C} and leaves the selection as it is.
std::set<Uuid> TrackTable::idsAt(int row) const {
    if (row < 0 || row >= model_.rowCount()) return {};
    const Uuid& id = model_.row(row).id;
    const SetDocument* document = model_.document();
    if (document != nullptr && document->selection().count(id) > 0) return document->selection();
    return {id};
}

// Replaces the view's selection with the document's. Ids that have no row at present are skipped
// here but stay selected in the document.
void TrackTable::showSelection() {
    const SetDocument* document = model_.document();
    if (document == nullptr) return;
    QItemSelection selection;
    for (const Uuid& id : document->selection())
        if (const auto row = model_.rowOf(id))
            selection.select(model_.index(*row, 0), model_.index(*row, TrackColumns::count - 1));
    // select() emits selectionChanged before it returns, which runs storeSelection. Without the
    // flag that would write back only the ids that have rows and drop the others from the
    // document.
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
    // If the document answers with its own selectionChanged, showSelection runs under the flag, so
    // the round trip ends there.
    document->setSelection(std::move(ids));
}

void TrackTable::fitColumns() {
    // The viewport's width leaves out the vertical scroll bar, so the columns fill just the
    // visible part.
    const auto sections = TrackColumns::sectionWidths(viewport()->width());
    for (int column = 0; column < TrackColumns::count; ++column) setColumnWidth(column, sections[std::size_t(column)]);
}

void TrackTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitColumns();
}

// Every nullopt here makes dragPicture fall back to a grab of the row itself.
std::optional<QPixmap> TrackTable::documentDragImage(const FileUrl& file, qreal scale) const {
    const SetDocument* document = model_.document();
    if (document == nullptr) return std::nullopt;
    const auto& tracks = document->tracks();
    const auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track& each) { return each.entry.file == file; });
    if (track == tracks.end()) return std::nullopt;
    std::optional<CamelotKey> key = track->tags.key;
    if (!key && track->analysis) key = track->analysis->detectedKey;
    QString title;
    if (track->tags.title) {
        title = QString::fromStdString(*track->tags.title);
    } else {
        title = QString::fromStdString(file.lastPathComponent());
        const std::string extension = file.pathExtension();
        // One more than the extension for its dot: "mix.flac" with the extension "flac" loses five
        // characters and becomes "mix".
        if (!extension.empty()) title.chop(qsizetype(extension.size()) + 1);
    }
    const std::optional<QString> artist =
        track->tags.artist ? std::optional(QString::fromStdString(*track->tags.artist)) : std::nullopt;
    return TrackDragPreview::render(key, title, artist, scale);
}

QRect TrackTable::rowRect(int row) const {
    return visualRect(model_.index(row, 0)).united(visualRect(model_.index(row, TrackColumns::count - 1)));
}

// grab() is not const, as it paints the widget, hence the cast.
QPixmap TrackTable::rowImage(int row) const { return const_cast<TrackTable*>(this)->viewport()->grab(rowRect(row)); }

// Works in two passes: first each row's pixmap is placed relative to the pointer, then the bounds
// of all pieces give the size of the composed picture and the hot spot.
TrackTable::DragPicture TrackTable::dragPicture(const std::vector<int>& rows, QPoint pointer) const {
    const qreal scale = devicePixelRatioF();
    // Each piece in points, relative to the pointer.
    struct Piece {
        QPixmap pixmap;
        QPointF at;
        bool isPreview = true;
    };
    std::vector<Piece> pieces;
    std::optional<qreal> anchorY;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = rows[i];
        const QRect rowRect = this->rowRect(row);
        const std::optional<QPixmap> image = dragImage ? dragImage(model_.row(row).file, scale) : std::nullopt;
        if (!image) {
            pieces.push_back({rowImage(row), QPointF(rowRect.topLeft() - pointer), false});
            continue;
        }
        // Set once, by the first row that has a preview; later previews hang from the same height.
        // With the pointer at y 50 and that row at top 26, height 26, the middle is 39 and the
        // anchor is -11.
        if (!anchorY) anchorY = rowRect.top() + rowRect.height() / 2.0 - pointer.y();
        const QSizeF size = image->deviceIndependentSize();
        // With the anchor at -11 and a preview 40 points high, place 0 starts at y -31 and place 2
        // at -19.
        pieces.push_back({*image, QPointF(0, *anchorY - size.height() * 0.5 + 6.0 * double(i))});
    }
    if (pieces.empty()) return {};
    QRectF bounds;
    for (const Piece& piece : pieces) bounds = bounds.united(QRectF(piece.at, piece.pixmap.deviceIndependentSize()));
    // The pixmap is sized in device pixels, so 200 × 40 points at scale 2 take 400 × 80. The ratio
    // set next, before the painter opens, lets all drawing below stay in points.
    QPixmap composed((bounds.size() * scale).toSize());
    composed.setDevicePixelRatio(scale);
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    // Rows in their own look lie below the previews, and the first dragged preview on top.
    for (const bool previews : {false, true})
        for (std::size_t i = pieces.size(); i-- > 0;)
            if (pieces[i].isPreview == previews) painter.drawPixmap(pieces[i].at - bounds.topLeft(), pieces[i].pixmap);
    painter.end();
    // The pointer is the origin of the pieces' coordinates, so its place in the picture is the
    // negated top left: bounds starting at (0, -31) give the hot spot (0, 31).
    return {composed, (-bounds.topLeft()).toPoint()};
}

QPixmap TrackTable::dragPixmap(const std::vector<int>& rows) const {
    if (rows.empty()) return {};
    const QRect first = visualRect(model_.index(rows.front(), 0));
    return dragPicture(rows, QPoint(first.left(), first.center().y())).pixmap;
}

void TrackTable::mousePressEvent(QMouseEvent* event) {
    // Kept because startDrag runs only after the pointer has moved on, and the picture must be
    // placed from where the press was.
    pressedAt_ = event->position().toPoint();
    QTableView::mousePressEvent(event);
}

void TrackTable::startDrag(Qt::DropActions supportedActions) {
    // Off screen (no native window to drag from), the view's own drag stays as it is.
    if (window()->windowHandle() == nullptr) {
        QTableView::startDrag(supportedActions);
        return;
    }
    std::vector<int> rows;
    QModelIndexList indexes;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
        indexes.append(index);
    }
    if (rows.empty()) return;
    // dragPicture takes the rows ascending, and selectedRows promises no order.
    std::sort(rows.begin(), rows.end());
    // Qt deletes the drag object once the drag is over, and the drag owns its mime data, so
    // neither is deleted here.
    auto* drag = new QDrag(this);
    drag->setMimeData(model_.mimeData(indexes));
    const DragPicture picture = dragPicture(rows, pressedAt_);
    drag->setPixmap(picture.pixmap);
    drag->setHotSpot(picture.hotSpot);
    // The drop decides what happens (a reorder here, a copy elsewhere); nothing is removed here.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void TrackTable::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!menu || !index.isValid()) return;
    // The caller's menu is owned here and deleted after exec returns, which is when it has closed.
    std::unique_ptr<QMenu> shown(menu(idsAt(index.row())));
    if (shown) shown->exec(event->globalPos());
}

void TrackTable::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Quick repeated clicks in the rating column must not set off the row's action.
    if (!index.isValid() || index.column() == TrackColumns::rating || !primaryAction) return;
    primaryAction(idsAt(index.row()));
}

void TrackTable::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (focused) focused();
}
