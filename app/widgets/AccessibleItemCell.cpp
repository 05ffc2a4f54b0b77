/*
 * Stands for a single cell, or a single row or column title, of an item view, neither of which is
 * a QObject of its own. A cell holds a guarded pointer to the view and a persistent index, a title
 * the same pointer with an orientation and a section number. Validity is worked out anew on each
 * call, and the text, place and state depend on it. Rows, columns, kind and titles are asked of
 * the view's `AccessibleItemView`, looked up through QAccessible, so a cell and its view share one
 * numbering. Selection is read from and written to the view's selection model.
 */
#include "app/widgets/AccessibleItemCell.h"

#include "app/widgets/AccessibleItemView.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTreeView>
#include <QWindow>

namespace {

// The model's text of `role` for screen readers, else the shown one.
QString told(const QVariant& accessible, const QVariant& shown) {
    // A role the model does not answer gives an invalid variant, whose string is empty, so a
    // missing text and an empty one both fall back to `shown`.
    const QString text = accessible.toString();
    return text.isEmpty() ? shown.toString() : text;
}

// The native window belongs to the top-level widget, hence the step through `window()`. The handle
// is null until that window has been created.
QWindow* windowOf(const QWidget* widget) {
    if (widget == nullptr) return nullptr;
    const QWidget* window = widget->window();
    return window ? window->windowHandle() : nullptr;
}

}  // namespace

// ---- AccessibleItemCell

AccessibleItemCell::AccessibleItemCell(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

// `AccessibleItemView::cellOf` compares this with the index it looks up, to tell whether a kept
// cell still stands for it.
QModelIndex AccessibleItemCell::index() const { return isValid() ? QModelIndex(index_) : QModelIndex(); }

// The view is tested first because its model is read next. An index can be live in the right model
// and still not be shown: in a table, one whose parent is not the view's root index gets row -1
// and makes the cell invalid.
bool AccessibleItemCell::isValid() const {
    if (view_.isNull() || !index_.isValid() || index_.model() != view_->model()) return false;
    const AccessibleItemView* table = viewInterface();
    return table != nullptr && table->rowOf(index_) >= 0;
}

// Null when the view is gone or when its interface is of another class, so callers test the
// result.
AccessibleItemView* AccessibleItemCell::viewInterface() const {
    if (view_.isNull()) return nullptr;
    return dynamic_cast<AccessibleItemView*>(QAccessible::queryAccessibleInterface(view_.data()));
}

QWindow* AccessibleItemCell::window() const { return windowOf(view_.data()); }

// `child`, `childCount` and `indexOfChild` all go through here, so they agree on whether there is
// a child, and an invalid cell has none.
QWidget* AccessibleItemCell::cellWidget() const { return isValid() ? view_->indexWidget(index_) : nullptr; }

QAccessibleInterface* AccessibleItemCell::childAt(int x, int y) const {
    QAccessibleInterface* widget = child(0);
    return widget != nullptr && widget->rect().contains(x, y) ? widget : nullptr;
}

// This needs the view alone, not a valid cell, so the cell that stands for places outside the view
// still has a parent.
QAccessibleInterface* AccessibleItemCell::parent() const { return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr; }

QAccessibleInterface* AccessibleItemCell::child(int index) const {
    QWidget* widget = cellWidget();
    return index == 0 && widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

int AccessibleItemCell::childCount() const { return cellWidget() != nullptr ? 1 : 0; }

int AccessibleItemCell::indexOfChild(const QAccessibleInterface* child) const {
    QWidget* widget = cellWidget();
    return child != nullptr && widget != nullptr && child->object() == widget ? 0 : -1;
}

QString AccessibleItemCell::text(QAccessible::Text kind) const {
    if (!isValid()) return {};
    switch (kind) {
    case QAccessible::Name: {
        const QString text = told(index_.data(Qt::AccessibleTextRole), index_.data(Qt::DisplayRole));
        // The model's text wins over the widget's, even when the cell shows a widget.
        if (!text.isEmpty()) return text;
        // A cell that shows a control (a picker, a stepper) says what the control shows.
        QAccessibleInterface* widget = child(0);
        if (widget == nullptr) return {};
        // The value comes before the name because a picker's name says what it is, not what it
        // shows. A cell without text holding a picker set to "None" thus reads "None", and a
        // control with an empty value is told by its name.
        const QString shown = widget->text(QAccessible::Value);
        return shown.isEmpty() ? widget->text(QAccessible::Name) : shown;
    }
    case QAccessible::Description: return told(index_.data(Qt::AccessibleDescriptionRole), index_.data(Qt::ToolTipRole));
    case QAccessible::Help: return index_.data(Qt::WhatsThisRole).toString();
    default: return {};
    }
}

QRect AccessibleItemCell::rect() const {
    if (!isValid()) return {};
    // `visualRect` is in viewport coordinates and is mapped to the screen below. The result is not
    // clipped to the viewport; `state` compares the two to mark a cell as off screen.
    const QRect shown = view_->visualRect(index_);
    if (shown.isEmpty()) return {};
    return {view_->viewport()->mapToGlobal(shown.topLeft()), shown.size()};
}

QAccessible::Role AccessibleItemCell::role() const {
    const AccessibleItemView* table = viewInterface();
    if (table == nullptr) return QAccessible::Cell;
    switch (table->kind()) {
    case AccessibleItemView::Kind::table: return QAccessible::Cell;
    case AccessibleItemView::Kind::tree: return QAccessible::TreeItem;
    case AccessibleItemView::Kind::list: return QAccessible::ListItem;
    }
    return QAccessible::Cell;
}

QAccessible::State AccessibleItemCell::state() const {
    QAccessible::State state;
    if (!isValid()) {
        // No other flag is set on an invalid cell, since the rest would be read through its index.
        state.invalid = true;
        return state;
    }
    const Qt::ItemFlags flags = index_.flags();
    state.disabled = !flags.testFlag(Qt::ItemIsEnabled);
    state.selectable = flags.testFlag(Qt::ItemIsSelectable);
    state.selected = isSelected();
    state.focusable = true;
    // The view must have the keyboard and this must be its current index, so no two cells of a
    // view are focused at once.
    state.focused = view_->hasFocus() && view_->currentIndex() == QModelIndex(index_);
    state.checkable = flags.testFlag(Qt::ItemIsUserCheckable);
    // An invalid variant means the model gives no check state, and then both flags stay false. A
    // partly checked item gives `checked` false and `checkStateMixed` true.
    const QVariant check = index_.data(Qt::CheckStateRole);
    state.checked = check.isValid() && check.value<Qt::CheckState>() == Qt::Checked;
    state.checkStateMixed = check.isValid() && check.value<Qt::CheckState>() == Qt::PartiallyChecked;
    // An item the model lets be edited still counts as read only in a view whose edit triggers are
    // all off.
    state.editable = flags.testFlag(Qt::ItemIsEditable) && view_->editTriggers() != QAbstractItemView::NoEditTriggers;
    const AccessibleItemView* table = viewInterface();
    // Just the first column carries the open or closed state, as Qt's tree views hang child rows
    // from column 0. `hasChildren` is asked rather than a row count, so a model that loads its
    // children late can still report them.
    if (table != nullptr && table->kind() == AccessibleItemView::Kind::tree && index_.column() == 0 &&
        index_.model()->hasChildren(index_)) {
        state.expandable = true;
        // The static cast rests on `kindOf`, which gives `Kind::tree` only to a view that is a
        // QTreeView.
        state.expanded = static_cast<const QTreeView*>(view_.data())->isExpanded(index_);
        state.collapsed = !state.expanded;
    }
    const QRect shown = view_->visualRect(index_);
    // There are three ways to be unseen: no rectangle at all, one scrolled out of the viewport, or
    // a view that is itself hidden.
    state.invisible = shown.isEmpty() || !view_->viewport()->rect().intersects(shown) || !view_->isVisible();
    state.offscreen = state.invisible;
    return state;
}

// The casts are needed because the class has several bases: the caller takes the void pointer for
// the interface it asked for, so it must point at that very base.
void* AccessibleItemCell::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

bool AccessibleItemCell::isSelected() const {
    if (!isValid()) return false;
    const QItemSelectionModel* selection = view_->selectionModel();
    return selection != nullptr && selection->isSelected(index_);
}

// A column without a title gives an empty list, never a list holding null.
QList<QAccessibleInterface*> AccessibleItemCell::columnHeaderCells() const {
    const AccessibleItemView* table = viewInterface();
    const int column = columnIndex();
    QAccessibleInterface* title = table != nullptr && column >= 0 ? table->headerCell(Qt::Horizontal, column) : nullptr;
    return title ? QList<QAccessibleInterface*>{title} : QList<QAccessibleInterface*>{};
}

// Lists and trees get an empty list, because `titledHeader` knows a vertical header for tables
// alone.
QList<QAccessibleInterface*> AccessibleItemCell::rowHeaderCells() const {
    const AccessibleItemView* table = viewInterface();
    const int row = rowIndex();
    QAccessibleInterface* title = table != nullptr && row >= 0 ? table->headerCell(Qt::Vertical, row) : nullptr;
    return title ? QList<QAccessibleInterface*>{title} : QList<QAccessibleInterface*>{};
}

int AccessibleItemCell::columnIndex() const {
    const AccessibleItemView* table = viewInterface();
    return table != nullptr && isValid() ? table->columnOf(index_) : -1;
}

int AccessibleItemCell::rowIndex() const {
    const AccessibleItemView* table = viewInterface();
    return table != nullptr && isValid() ? table->rowOf(index_) : -1;
}

// Spans exist in QTableView alone; cells of other views count as 1. A table cell spanning three
// columns gives 3, and an invalid cell 0.
int AccessibleItemCell::columnExtent() const {
    if (!isValid()) return 0;
    const auto* table = qobject_cast<const QTableView*>(view_.data());
    return table ? std::max(1, table->columnSpan(index_.row(), index_.column())) : 1;
}

int AccessibleItemCell::rowExtent() const {
    if (!isValid()) return 0;
    const auto* table = qobject_cast<const QTableView*>(view_.data());
    return table ? std::max(1, table->rowSpan(index_.row(), index_.column())) : 1;
}

QAccessibleInterface* AccessibleItemCell::table() const { return parent(); }

QStringList AccessibleItemCell::actionNames() const {
    // Toggling is offered only where the item and the view both allow selection. `doAction` asks
    // this list again, so a stale request does nothing.
    if (!isValid() || !index_.flags().testFlag(Qt::ItemIsSelectable) || view_->selectionMode() == QAbstractItemView::NoSelection)
        return {};
    return {toggleAction()};
}

void AccessibleItemCell::doAction(const QString& actionName) {
    if (actionName != toggleAction() || !actionNames().contains(actionName)) return;
    QItemSelectionModel* selection = view_->selectionModel();
    if (selection == nullptr) return;
    // The selection model does not know the view's selection mode, so the mode is applied here:
    // with single selection, choosing a new cell must clear the old one, while other modes add to
    // what is selected.
    QItemSelectionModel::SelectionFlags flags = isSelected() ? QItemSelectionModel::Deselect
                                                : view_->selectionMode() == QAbstractItemView::SingleSelection
                                                    ? QItemSelectionModel::ClearAndSelect
                                                    : QItemSelectionModel::Select;
    // Widening applies to deselecting too. In a view that selects rows, toggling a selected cell
    // drops its whole row.
    if (view_->selectionBehavior() == QAbstractItemView::SelectRows) flags |= QItemSelectionModel::Rows;
    if (view_->selectionBehavior() == QAbstractItemView::SelectColumns) flags |= QItemSelectionModel::Columns;
    selection->select(index_, flags);
}

// ---- AccessibleHeaderCell

AccessibleHeaderCell::AccessibleHeaderCell(QAbstractItemView* view, Qt::Orientation orientation, int section)
    : view_(view), orientation_(orientation), section_(section) {}

// The section number is fixed and does not follow its column as a cell's persistent index does.
// With columns reduced to five, sections 0 to 4 stay valid and a title kept for section 5 turns
// invalid. A negative section is not tested here; `headerCell` refuses it before making a title.
bool AccessibleHeaderCell::isValid() const {
    if (view_.isNull() || view_->model() == nullptr) return false;
    const auto* table = dynamic_cast<const AccessibleItemView*>(QAccessible::queryAccessibleInterface(view_.data()));
    return table != nullptr && table->titledHeader(orientation_) != nullptr &&
           section_ < (orientation_ == Qt::Horizontal ? table->columnCount() : table->rowCount());
}

QWindow* AccessibleHeaderCell::window() const { return windowOf(view_.data()); }

QAccessibleInterface* AccessibleHeaderCell::parent() const {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
}

QString AccessibleHeaderCell::text(QAccessible::Text kind) const {
    if (!isValid()) return {};
    const QAbstractItemModel* model = view_->model();
    switch (kind) {
    case QAccessible::Name:
        return told(model->headerData(section_, orientation_, Qt::AccessibleTextRole),
                    model->headerData(section_, orientation_, Qt::DisplayRole));
    case QAccessible::Description:
        return told(model->headerData(section_, orientation_, Qt::AccessibleDescriptionRole),
                    model->headerData(section_, orientation_, Qt::ToolTipRole));
    default: return {};
    }
}

QRect AccessibleHeaderCell::rect() const {
    if (!isValid()) return {};
    // `isValid` has just found both this interface and its header, which is why neither is tested
    // for null.
    const auto* table = dynamic_cast<const AccessibleItemView*>(QAccessible::queryAccessibleInterface(view_.data()));
    const QHeaderView* header = table->titledHeader(orientation_);
    // A hidden header may still title its columns for screen readers, but it has no place on
    // screen.
    if (header->isHidden()) return {};
    // Position and size run along the header; across it the title fills the viewport. A column at
    // 120, 80 wide, in a header 24 high gives the local rectangle (120, 0, 80, 24).
    const int position = header->sectionViewportPosition(section_);
    const int size = header->sectionSize(section_);
    const QRect local = orientation_ == Qt::Horizontal ? QRect(position, 0, size, header->viewport()->height())
                                                       : QRect(0, position, header->viewport()->width(), size);
    return {header->viewport()->mapToGlobal(local.topLeft()), local.size()};
}

QAccessible::Role AccessibleHeaderCell::role() const {
    return orientation_ == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
}

QAccessible::State AccessibleHeaderCell::state() const {
    QAccessible::State state;
    state.invalid = !isValid();
    // An empty rectangle covers both a hidden header and a section of no size.
    state.invisible = state.invalid || rect().isEmpty();
    return state;
}
