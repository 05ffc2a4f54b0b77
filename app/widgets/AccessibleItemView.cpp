/*
 * Presents a Qt item view as a grid of accessible cells and titles, turning shown rows and columns
 * into model indexes and back. A table's rows are numbered straight from the model, while lists
 * and trees use a cached numbering that signals of the model and the tree mark stale and the next
 * query rebuilds. Cells and titles are made on demand, registered with QAccessible and kept by id
 * until a table model change or the destructor drops them. Children, hit tests, focus and
 * selection all rest on this numbering. Const queries may therefore fill the caches, and pointers
 * they returned earlier do not outlive a drop.
 */
#include "app/widgets/AccessibleItemView.h"

#include "app/widgets/AccessibleItemCell.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <set>

namespace {

// The last case takes any view that is neither tree nor table, so `Kind::list` does not prove a
// QListView; `shownRows` casts for that separately.
AccessibleItemView::Kind kindOf(const QAbstractItemView* view) {
    if (qobject_cast<const QTreeView*>(view)) return AccessibleItemView::Kind::tree;
    if (qobject_cast<const QTableView*>(view)) return AccessibleItemView::Kind::table;
    return AccessibleItemView::Kind::list;
}

QAccessible::Role roleOf(AccessibleItemView::Kind kind) {
    switch (kind) {
    case AccessibleItemView::Kind::table: return QAccessible::Table;
    case AccessibleItemView::Kind::tree: return QAccessible::Tree;
    case AccessibleItemView::Kind::list: return QAccessible::List;
    }
    return QAccessible::List;
}

// An id of 0 stands for nothing registered. Deleting by id destroys the interface and takes it out
// of QAccessible's cache, so pointers to it must not be used afterwards.
void forget(QAccessible::Id id) {
    if (id != 0) QAccessible::deleteAccessibleInterface(id);
}

}  // namespace

// `kindOf` runs twice because the base class needs the role before `kind_` is initialised.
AccessibleItemView::AccessibleItemView(QAbstractItemView* view) : QAccessibleWidget(view, roleOf(kindOf(view))), kind_(kindOf(view)) {
    // A tree that opens or closes a row shows other rows below it.
    if (auto* tree = qobject_cast<QTreeView*>(view))
        for (auto signal : {&QTreeView::expanded, &QTreeView::collapsed})
            viewWatch_.push_back(QObject::connect(tree, signal, tree, [this] { numbered_ = false; }));
}

// The connections have the view as their context, not this object, so Qt does not end them when
// this object goes. Left in place, a later signal would write `numbered_` through a dead `this`.
// The cells are registered with QAccessible and held here just by id, so they have to be deleted
// by hand.
AccessibleItemView::~AccessibleItemView() {
    for (const QMetaObject::Connection& connection : viewWatch_) QObject::disconnect(connection);
    for (const QMetaObject::Connection& connection : modelWatch_) QObject::disconnect(connection);
    forgetCells();
    forget(outside_);
}

QAbstractItemView* AccessibleItemView::view() const { return static_cast<QAbstractItemView*>(widget()); }

void* AccessibleItemView::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State AccessibleItemView::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    const QAbstractItemView::SelectionMode mode = view()->selectionMode();
    // Extended selection sets both flags, multi selection just this one, and single selection
    // neither.
    state.multiSelectable = mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection;
    state.extSelectable = mode == QAbstractItemView::ExtendedSelection;
    return state;
}

// ---- Rows and columns as the view shows them

void AccessibleItemView::watch(QAbstractItemModel* model) const {
    // The former model's connections go first, so its signals no longer reset the numbering and
    // repeated calls do not pile up connections.
    for (const QMetaObject::Connection& connection : modelWatch_) QObject::disconnect(connection);
    modelWatch_.clear();
    watchedModel_ = model;
    if (model == nullptr) return;
    // Every change of the model's rows, or of the column a list shows, may number them anew;
    // the rows' indexes are not kept past it.
    const auto renumber = [this] { numbered_ = false; };
    using Model = QAbstractItemModel;
    // Signals are grouped by their parameters, since the pointers in one braced list must share a
    // type. Both the "about to" and the finished signal are watched: the first retires the old
    // indexes before the rows change, the second retires a numbering made by a query in between.
    for (auto signal : {&Model::rowsAboutToBeInserted, &Model::rowsInserted, &Model::rowsAboutToBeRemoved, &Model::rowsRemoved,
                        &Model::columnsAboutToBeInserted, &Model::columnsInserted, &Model::columnsAboutToBeRemoved,
                        &Model::columnsRemoved})
        modelWatch_.push_back(QObject::connect(model, signal, view(), renumber));
    // Moves carry a source and a destination, so they need a list of their own.
    for (auto signal : {&Model::rowsAboutToBeMoved, &Model::rowsMoved, &Model::columnsAboutToBeMoved, &Model::columnsMoved})
        modelWatch_.push_back(QObject::connect(model, signal, view(), renumber));
    // Sorting and filtering models commonly announce a new row order this way, without any insert
    // or remove signal.
    for (auto signal : {&Model::layoutAboutToBeChanged, &Model::layoutChanged})
        modelWatch_.push_back(QObject::connect(model, signal, view(), renumber));
    // A reset invalidates all indexes at once, including those held in `shown_`.
    for (auto signal : {&Model::modelAboutToBeReset, &Model::modelReset})
        modelWatch_.push_back(QObject::connect(model, signal, view(), renumber));
}

const ShownRows& AccessibleItemView::shownRows() const {
    QAbstractItemModel* model = view()->model();
    const auto* list = qobject_cast<const QListView*>(view());
    const int column = list != nullptr ? list->modelColumn() : 0;
    // The flag covers changes that the watched signals announce. A new model, root index or list
    // column on the view is not among them, so these three are compared on each call.
    if (numbered_ && numberedModel_ == model && numberedRoot_ == view()->rootIndex() && numberedColumn_ == column) return shown_;
    // Watching starts before the rows are numbered, so no later change to the model goes
    // unnoticed. It also depends on this call: a model is watched from the first query that needs
    // the numbering.
    if (watchedModel_ != model) watch(model);
    shown_.number(*view());
    // The key is stored along with the flag. Setting one without the other would let the test
    // above accept rows numbered for another root or column.
    numbered_ = true;
    numberedModel_ = model;
    numberedRoot_ = view()->rootIndex();
    numberedColumn_ = column;
    return shown_;
}

int AccessibleItemView::rowCount() const {
    const QAbstractItemModel* model = view()->model();
    if (model == nullptr) return 0;
    // A table needs no numbering: its row numbers are the model's own under the root, rows the
    // view hides included.
    if (kind_ == Kind::table) return model->rowCount(view()->rootIndex());
    return shownRows().count();
}

int AccessibleItemView::columnCount() const {
    const QAbstractItemModel* model = view()->model();
    if (model == nullptr) return 0;
    // A list shows one column of its model.
    if (kind_ == Kind::list) return 1;
    return model->columnCount(view()->rootIndex());
}

QModelIndex AccessibleItemView::indexAt(int row, int column) const {
    const QAbstractItemModel* model = view()->model();
    // The column is checked here for all kinds, the row further down by kind. Callers rely on an
    // invalid index for places outside the view.
    if (model == nullptr || row < 0 || column < 0 || column >= columnCount()) return {};
    const QModelIndex root = view()->rootIndex();
    switch (kind_) {
    case Kind::table: return row < model->rowCount(root) ? model->index(row, column, root) : QModelIndex();
    case Kind::list: return shownRows().index(row);
    case Kind::tree: {
        // The numbering yields one index per shown row, and the asked column is reached as its
        // sibling. The row must be valid first, as a row out of range has no siblings.
        const QModelIndex shown = shownRows().index(row);
        return shown.isValid() ? shown.siblingAtColumn(column) : QModelIndex();
    }
    }
    return {};
}

// The inverse of `indexAt`, with -1 for an index of another model or one the view does not show. A
// cell's validity rests on this answer.
int AccessibleItemView::rowOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != view()->model()) return -1;
    if (kind_ == Kind::table) return index.parent() == view()->rootIndex() ? index.row() : -1;
    return shownRows().row(index);
}

// Asking `rowOf` first means an index that is not shown has neither row nor column.
int AccessibleItemView::columnOf(const QModelIndex& index) const {
    if (rowOf(index) < 0) return -1;
    // A list has the single column 0 here, whichever column of the model it shows.
    if (kind_ == Kind::list) return 0;
    return index.column();
}

// Turns an entry number that counts header entries in with the cells, row by row, into a child
// number of this interface, where cells come first and titles after them. The answer is -1 for an
// entry without a child.
int AccessibleItemView::childOfViewEntry(int entry) const {
    if (entry < 0) return -1;
    const int columns = columnCount();
    // Without columns the divisions below would be by zero.
    if (columns <= 0) return -1;
    // The view's own row and column of the entry, -1 for its header row or column.
    int row = entry;
    int column = 0;
    switch (kind_) {
    case Kind::list: break;
    case Kind::tree:
        // One row of titles comes first. With 2 columns, entries 0 and 1 are titles, and entry 5
        // gives row 5 / 2 - 1 = 1 and column 5 % 2 = 1, which is child 1 * 2 + 1 = 3.
        row = entry / columns - 1;
        column = entry % columns;
        break;
    case Kind::table:
        // Each row also starts with its header, so 3 columns make 4 entries a row. Entry 9 gives
        // row 9 / 4 - 1 = 1 and column 9 % 4 - 1 = 0, which is child 3. Entry 4 gives row 0 and
        // column -1, the header of the first row.
        row = entry / (columns + 1) - 1;
        column = entry % (columns + 1) - 1;
        break;
    }
    if (row >= 0 && column >= 0) return row < rowCount() ? row * columns + column : -1;
    // The corner of a table, entry 0, has row and column -1. `headerCell` refuses that section, so
    // the answer is -1.
    QAccessibleInterface* title = row < 0 ? headerCell(Qt::Horizontal, column) : headerCell(Qt::Vertical, row);
    return title != nullptr ? indexOfChild(title) : -1;
}

// ---- Titles

QHeaderView* AccessibleItemView::titledHeader(Qt::Orientation orientation) const {
    QHeaderView* header = nullptr;
    if (const auto* table = qobject_cast<const QTableView*>(view()))
        header = orientation == Qt::Horizontal ? table->horizontalHeader() : table->verticalHeader();
    else if (const auto* tree = qobject_cast<const QTreeView*>(view()); tree && orientation == Qt::Horizontal)
        header = tree->header();
    // A header can be given a model of its own, and its sections would then not describe this
    // view's columns.
    if (header == nullptr || header->model() != view()->model() || view()->model() == nullptr) return nullptr;
    if (!header->isHidden()) return header;
    // A column header the view does not show still names its columns when the model gives
    // them titles for screen readers.
    if (orientation != Qt::Horizontal) return nullptr;
    // One accessible title is enough. All columns then count as titled, so the children's
    // numbering has no gaps.
    for (int section = 0; section < columnCount(); ++section)
        if (!view()->model()->headerData(section, orientation, Qt::AccessibleTextRole).toString().isEmpty()) return header;
    return nullptr;
}

// All or none: once a header counts as titled, each of its sections is a child, even one whose
// title is empty.
int AccessibleItemView::headerCount(Qt::Orientation orientation) const {
    if (titledHeader(orientation) == nullptr) return 0;
    return orientation == Qt::Horizontal ? columnCount() : rowCount();
}

QAccessibleInterface* AccessibleItemView::headerCell(Qt::Orientation orientation, int section) const {
    if (section < 0 || section >= headerCount(orientation)) return nullptr;
    const std::pair<int, int> key{int(orientation), section};
    // An id can outlast its interface in QAccessible's cache. The lookup then gives null, and a
    // new title is made and its id replaces the old one.
    if (const auto found = headerCells_.find(key); found != headerCells_.end())
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(found->second)) return cell;
    auto* cell = new AccessibleHeaderCell(view(), orientation, section);
    // Registering hands the object to QAccessible's cache, so from here on it is deleted by id
    // through `forget`, not with `delete`.
    headerCells_[key] = QAccessible::registerAccessibleInterface(cell);
    return cell;
}

// ---- Cells

QAccessibleInterface* AccessibleItemView::cellOf(const QModelIndex& index) const {
    // Callers pass an index that the view shows. For one it does not, the cell's own index is
    // invalid and never equal, so the cell would be made anew on each call.
    if (const auto found = cells_.find(index); found != cells_.end()) {
        // The static cast holds because nothing but ids of `AccessibleItemCell` objects is put
        // into `cells_`.
        auto* cell = static_cast<AccessibleItemCell*>(QAccessible::accessibleInterface(found->second));
        // A cell made for this index before its row moved now stands for another.
        if (cell != nullptr && cell->index() == index) return cell;
        // The interface goes before its entry is erased, since the id is read from that entry.
        forget(found->second);
        cells_.erase(found);
    }
    auto* cell = new AccessibleItemCell(view(), index);
    cells_[index] = QAccessible::registerAccessibleInterface(cell);
    return cell;
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> AccessibleItemView::labelsOfCellWidget(QWidget* widget) {
    // A view makes the widgets it shows in cells children of its viewport, so the view is the
    // grandparent. The test below rules out widgets placed elsewhere in the view.
    QWidget* viewport = widget->parentWidget();
    auto* view = viewport != nullptr ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    if (view == nullptr || view->viewport() != viewport) return {};
    // The widget's geometry is relative to its parent, the viewport, which is the coordinate
    // system `indexAt` takes, so nothing is mapped.
    const QModelIndex index = view->indexAt(widget->geometry().center());
    // A widget may merely lie over a cell. It counts as the cell's own only if the view returns it
    // for that index.
    if (!index.isValid() || view->indexWidget(index) != widget) return {};
    const auto* table = dynamic_cast<const AccessibleItemView*>(QAccessible::queryAccessibleInterface(view));
    if (table == nullptr) return {};
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> labels;
    const int column = table->columnOf(index);
    if (QAccessibleInterface* title = table->headerCell(Qt::Horizontal, column)) labels.append({title, QAccessible::Label});
    // A widget in row 3, column 2 is labelled by the title of column 2 and by cell (3, 0). In
    // column 0 that cell would be the one holding the widget, so it is left out.
    if (const QModelIndex first = table->indexAt(table->rowOf(index), 0); column > 0 && first.isValid())
        labels.append({table->cellOf(first), QAccessible::Label});
    return labels;
}

QAccessibleInterface* AccessibleItemView::cellAt(int row, int column) const {
    const QModelIndex index = indexAt(row, column);
    if (index.isValid()) return cellOf(index);
    // Screen readers' bridges use the answer without looking: a cell outside the view.
    if (QAccessibleInterface* outside = QAccessible::accessibleInterface(outside_)) return outside;
    // One cell with an invalid index serves all places outside the view and is kept by its id for
    // later calls.
    auto* cell = new AccessibleItemCell(view(), QModelIndex());
    outside_ = QAccessible::registerAccessibleInterface(cell);
    return cell;
}

void AccessibleItemView::forgetCells() {
    for (const auto& [index, id] : cells_) forget(id);
    cells_.clear();
    for (const auto& [key, id] : headerCells_) forget(id);
    headerCells_.clear();
}

void AccessibleItemView::modelChange(QAccessibleTableModelChangeEvent*) {
    // The event's details are not used: all cells and titles are dropped, whatever changed. The
    // cell for outside places stays, as it refers to no index.
    forgetCells();
    numbered_ = false;
}

// ---- Children: the cells row by row, then the column titles, then the rows' headers

int AccessibleItemView::childCount() const {
    return rowCount() * columnCount() + headerCount(Qt::Horizontal) + headerCount(Qt::Vertical);
}

// With 3 rows, 2 columns and both headers, children 0 to 5 are cells, 6 and 7 column titles, 8 to
// 10 row headers. `child(5)` is row 2, column 1. `child(9)` becomes 9 - 6 = 3, then 3 - 2 = 1, the
// header of row 1. Numbers past the end give null from `headerCell`.
QAccessibleInterface* AccessibleItemView::child(int index) const {
    if (index < 0) return nullptr;
    const int columns = columnCount();
    const int cells = rowCount() * columns;
    // Without columns `cells` is 0, so this branch, which divides by `columns`, is not reached.
    if (index < cells) return cellAt(index / columns, index % columns);
    index -= cells;
    const int titles = headerCount(Qt::Horizontal);
    if (index < titles) return headerCell(Qt::Horizontal, index);
    return headerCell(Qt::Vertical, index - titles);
}

// The inverse of `child`, and the order of cells, column titles and row headers must match there.
// Cells of another view are turned away by their parent.
int AccessibleItemView::indexOfChild(const QAccessibleInterface* child) const {
    if (child == nullptr || child->parent() != this) return -1;
    const int columns = columnCount();
    if (const auto* cell = dynamic_cast<const AccessibleItemCell*>(child)) {
        // The row is asked of the cell now, so a cell that moved reports its new number, and one
        // no longer shown gives -1.
        const int row = cell->rowIndex();
        return row < 0 ? -1 : row * columns + cell->columnIndex();
    }
    if (const auto* title = dynamic_cast<const AccessibleHeaderCell*>(child)) {
        // A title kept from when there were more sections, or whose header no longer counts as
        // titled, has no number.
        if (title->section() >= headerCount(title->orientation())) return -1;
        // Row headers come after the column titles. In the example at `child`, the header of row 1
        // gives 6 + 2 + 1 = 9.
        const int before = rowCount() * columns + (title->orientation() == Qt::Vertical ? headerCount(Qt::Horizontal) : 0);
        return before + title->section();
    }
    return -1;
}

QAccessibleInterface* AccessibleItemView::childAt(int x, int y) const {
    const QPoint global(x, y);
    const QPoint inside = view()->viewport()->mapFromGlobal(global);
    // A point inside the viewport is settled here: where no row lies the answer is null, and the
    // headers are not tried.
    if (view()->viewport()->rect().contains(inside)) {
        const QModelIndex index = view()->indexAt(inside);
        return rowOf(index) >= 0 ? cellOf(index) : nullptr;
    }
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        QHeaderView* header = titledHeader(orientation);
        // A hidden header may still name columns, but no point on screen belongs to it.
        if (header == nullptr || header->isHidden()) continue;
        const QPoint onHeader = header->viewport()->mapFromGlobal(global);
        if (!header->viewport()->rect().contains(onHeader)) continue;
        // The logical index is the model's column or row, so it fits `headerCell` even when the
        // user has rearranged the sections. Past the last section it is -1, which gives null.
        return headerCell(orientation, header->logicalIndexAt(onHeader));
    }
    return nullptr;
}

QAccessibleInterface* AccessibleItemView::focusChild() const {
    const QModelIndex current = view()->currentIndex();
    // The view itself must have the keyboard. A current index alone is not enough, as it stays set
    // after focus has moved elsewhere.
    if (!view()->hasFocus() || rowOf(current) < 0) return nullptr;
    return cellOf(current);
}

// ---- Selection

int AccessibleItemView::selectedCellCount() const { return int(selectedCells().size()); }

QList<QAccessibleInterface*> AccessibleItemView::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    // The selection can hold indexes the view does not show, and these are left out, so the count
    // may be lower than the selection model's.
    if (const QItemSelectionModel* selection = view()->selectionModel())
        for (const QModelIndex& index : selection->selectedIndexes())
            if (rowOf(index) >= 0 && columnOf(index) >= 0) cells.append(cellOf(index));
    return cells;
}

QList<int> AccessibleItemView::selectedRows() const {
    // The set sorts the rows and drops repeats: a fully selected row of four columns turns up four
    // times among the selected indexes but is listed, and checked in full, once.
    std::set<int> rows;
    if (const QItemSelectionModel* selection = view()->selectionModel()) {
        const int columns = columnCount();
        for (const QModelIndex& index : selection->selectedIndexes()) {
            const int row = rowOf(index);
            if (row < 0 || rows.contains(row)) continue;
            bool whole = true;
            // The loop stops at the first cell that is not selected, so a partly selected row is
            // not reported.
            for (int column = 0; column < columns && whole; ++column) whole = selection->isSelected(indexAt(row, column));
            if (whole) rows.insert(row);
        }
    }
    return {rows.begin(), rows.end()};
}

QList<int> AccessibleItemView::selectedColumns() const {
    QList<int> columns;
    // Column selection is for tables alone, here as in `isColumnSelected` and `selectColumn`.
    if (kind_ != Kind::table) return columns;
    for (int column = 0; column < columnCount(); ++column)
        if (isColumnSelected(column)) columns.append(column);
    return columns;
}

int AccessibleItemView::selectedRowCount() const { return int(selectedRows().size()); }
int AccessibleItemView::selectedColumnCount() const { return int(selectedColumns().size()); }

bool AccessibleItemView::isRowSelected(int row) const {
    const QItemSelectionModel* selection = view()->selectionModel();
    const int columns = columnCount();
    // With no columns the loop below would check nothing and call the row selected, so that case
    // is answered first, as is a row out of range.
    if (selection == nullptr || columns == 0 || !indexAt(row, 0).isValid()) return false;
    for (int column = 0; column < columns; ++column)
        if (!selection->isSelected(indexAt(row, column))) return false;
    return true;
}

bool AccessibleItemView::isColumnSelected(int column) const {
    const QItemSelectionModel* selection = view()->selectionModel();
    if (selection == nullptr || kind_ != Kind::table || column < 0 || column >= columnCount()) return false;
    return selection->isColumnSelected(column, view()->rootIndex());
}

// `rows` picks the whole row through `index`, otherwise its whole column; `on` picks between
// selecting and deselecting. True means the request was passed on, not that the selection changed.
bool AccessibleItemView::select(const QModelIndex& index, bool rows, bool on) {
    QItemSelectionModel* selection = view()->selectionModel();
    const QAbstractItemView::SelectionMode mode = view()->selectionMode();
    if (selection == nullptr || !index.isValid() || mode == QAbstractItemView::NoSelection) return false;
    QItemSelectionModel::SelectionFlags flags = rows ? QItemSelectionModel::Rows : QItemSelectionModel::Columns;
    // Selecting row 2 adds it to an extended selection but replaces a single one. Deselecting is
    // the same in both.
    if (!on) flags |= QItemSelectionModel::Deselect;
    else flags |= mode == QAbstractItemView::SingleSelection ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select;
    selection->select(index, flags);
    return true;
}

// A row out of range gives an invalid index, which `select` turns down with false.
bool AccessibleItemView::selectRow(int row) { return select(indexAt(row, 0), true, true); }
bool AccessibleItemView::unselectRow(int row) { return select(indexAt(row, 0), true, false); }
// The cell in row 0 anchors the column, so a table without rows answers false.
bool AccessibleItemView::selectColumn(int column) { return kind_ == Kind::table && select(indexAt(0, column), false, true); }
bool AccessibleItemView::unselectColumn(int column) { return kind_ == Kind::table && select(indexAt(0, column), false, false); }

// The text comes from the title's interface, so it follows the same fallback from accessible to
// shown title. A column without a title gives an empty string.
QString AccessibleItemView::columnDescription(int column) const {
    QAccessibleInterface* title = headerCell(Qt::Horizontal, column);
    return title ? title->text(QAccessible::Name) : QString();
}

// Lists and trees have no titled vertical header, so their rows are described by an empty string.
QString AccessibleItemView::rowDescription(int row) const {
    QAccessibleInterface* title = headerCell(Qt::Vertical, row);
    return title ? title->text(QAccessible::Name) : QString();
}
