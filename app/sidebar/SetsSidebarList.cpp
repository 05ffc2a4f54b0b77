/*
 * Shows the set library's rows as a tree and turns mouse, key, focus and drag events into calls of
 * the std::function members, each of which may be empty and is checked before it runs. For a drag
 * out, the press records a row and startDrag carries that row's data. For a drag in, enter and
 * move events go through hover, which asks LibraryDrop what the drop would do and stores the
 * targeted row; the delegate reads that row back while painting. Closed groups are remembered by
 * value rather than by index, because indexes do not survive a model reset.
 */
#include "app/sidebar/SetsSidebarList.h"

#include "app/sidebar/LibraryDrop.h"
#include "app/sidebar/SetLibraryRows.h"
#include "app/widgets/Theme.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace {

constexpr int rowHeight = 24;

// Paints a row as its set label, on the hover colour while a drag it takes hovers over it and
// on the selection colour while it is the browsed set.
class SetRowDelegate final : public QStyledItemDelegate {
public:
    SetRowDelegate(const SetsSidebarList& list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Insets the fill within the row: a 200 by 24 row gives a box 192 wide and 22 high, so two
        // filled neighbours keep a gap of 2 between them.
        const QRectF box = QRectF(option.rect).adjusted(2, 1, -6, -1);
        const bool selected = option.state & QStyle::State_Selected;
        const bool targeted = list_.targetedRow() == index;
        if (selected || targeted) {
            QPainterPath path;
            path.addRoundedRect(box, 6, 6);
            // The browsed set: the selection colour, muted while the list has no focus.
            QColor fill = targeted ? Theme::controlHover : Theme::field;
            // A hovering drag wins over the selection: the browsed row under a drag shows the
            // hover colour even while the list has the focus.
            if (!targeted && list_.hasFocus()) {
                fill = Theme::selection;
                fill.setAlphaF(0.4f);
            }
            painter->fillPath(path, fill);
        }
        const SetLibraryRows& rows = list_.rows();
        painter->setFont(option.font);
        rows.label(index).paint(*painter, box.adjusted(4, 0, -4, 0), Theme::text, Theme::secondaryText, rows.isLoadedRow(index),
                                painter->device()->devicePixelRatioF());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The height must stay the same for each row, since the list sets uniform row heights and
        // the view then measures only one row for all.
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
    }

private:
    const SetsSidebarList& list_;
};

}  // namespace

SetsSidebarList::SetsSidebarList(SetLibraryRows& rows, QWidget* parent) : QTreeView(parent), rows_(rows) {
    setObjectName(QStringLiteral("setsList"));
    setAccessibleName(tr("Sets"));
    setModel(&rows_);
    // The view does not own its delegate; the parent argument does, so the delegate is freed with
    // the list it refers to.
    setItemDelegate(new SetRowDelegate(*this, this));
    header()->hide();
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setIndentation(14);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The panel colour shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Theme::panel);
    colours.setColor(QPalette::Window, Theme::panel);
    // Rows paint their own selection; the branch area stays plain.
    colours.setColor(QPalette::Highlight, Qt::transparent);
    // The disclosure arrows.
    colours.setColor(QPalette::Text, Theme::secondaryText);
    colours.setColor(QPalette::WindowText, Theme::secondaryText);
    colours.setColor(QPalette::ButtonText, Theme::secondaryText);
    setPalette(colours);

    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { collapsedGroups_.insert(rows_.value(index)); });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { collapsedGroups_.remove(rows_.value(index)); });
    // Connected after setModel, so on a reset the view's own slot runs first and the expansion is
    // restored on the new rows.
    connect(&rows_, &QAbstractItemModel::modelReset, this, &SetsSidebarList::restoreExpansion);
    restoreExpansion();
}

SetsSidebarList::~SetsSidebarList() = default;

void SetsSidebarList::restoreExpansion() {
    // Works on a copy, because collapse emits a signal whose handler writes collapsedGroups_
    // during the loop.
    const QSet<QString> collapsed = collapsedGroups_;
    expandAll();
    for (const QString& value : collapsed)
        if (const QModelIndex index = rows_.indexOf(value); index.isValid()) collapse(index);
    // Puts the set back whole, including values that have no row now. With A and B closed and only
    // A in the rebuilt model, A is collapsed and B stays remembered, so B comes back closed if it
    // returns.
    collapsedGroups_ = collapsed;
}

LibraryDrop SetsSidebarList::dropAt(const QPoint& position) const {
    return LibraryDrop(rows_.item(indexAt(position)), rows_.library());
}

bool SetsSidebarList::isDeleteKey(const QKeyEvent& event) {
    // The modifiers must match exactly: Ctrl+Shift+Backspace is not the delete key.
    return event.key() == Qt::Key_Backspace && event.modifiers() == Qt::ControlModifier;
}

bool SetsSidebarList::event(QEvent* event) {
    // The key is the sidebar's while it has the focus, before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && isDeleteKey(static_cast<QKeyEvent&>(*event))) {
        // Accepting the override makes Qt deliver the press as an ordinary key event, so the
        // deletion itself happens in keyPressEvent.
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

void SetsSidebarList::keyPressEvent(QKeyEvent* event) {
    if (isDeleteKey(*event)) {
        // Holding the key down deletes once; the repeats are swallowed here too and do not reach
        // the tree view.
        if (!event->isAutoRepeat() && deleteKey) deleteKey();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void SetsSidebarList::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    if (focused) focused();
}

void SetsSidebarList::mousePressEvent(QMouseEvent* event) {
    // Recorded for startDrag, which runs later, once the pointer has moved. A press on the
    // background stores an invalid index and so starts no drag.
    pressed_ = indexAt(event->position().toPoint());
    QTreeView::mousePressEvent(event);
}

// A double click is the row's primary action only: it neither opens nor closes a group.
void SetsSidebarList::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // This is the callback member, which hides the view's signal of the same name; that signal is
    // not emitted, as the base handler is not called.
    if (event->button() == Qt::LeftButton && index.isValid() && doubleClicked) doubleClicked(rows_.value(index));
    event->accept();
}

void SetsSidebarList::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard the menu is for the highlighted row, shown beside it.
    QModelIndex row = indexAt(viewport()->mapFrom(this, event->pos()));
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        row = currentIndex();
        // Without a current row the menu stays at the event's own position and is asked for as on
        // the background.
        if (row.isValid()) at = viewport()->mapToGlobal(visualRect(row).bottomLeft());
    }
    if (contextMenu) contextMenu(rows_.value(row), at);
    event->accept();
}

// The pressed row is dragged, not the selection: a group is never selected.
void SetsSidebarList::startDrag(Qt::DropActions supportedActions) {
    if (!pressed_.isValid()) return;
    QMimeData* data = rows_.mimeData({QModelIndex(pressed_)});
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The result is not used: unlike the base class, this list removes no row after a move.
    drag->exec(supportedActions, Qt::MoveAction);
}

// Answers both enter and move events. The base handlers are not called, so the view's own drag
// handling, such as auto-scrolling, takes no part.
void SetsSidebarList::hover(QDropEvent* event) {
    const QPoint position = event->position().toPoint();
    const Qt::DropAction action = dropAt(position).proposal(*event->mimeData());
    if (action == Qt::IgnoreAction) {
        setTargeted({});
        event->ignore();
        return;
    }
    const QModelIndex row = indexAt(position);
    setTargeted(row);
    event->setDropAction(action);
    event->accept();
}

void SetsSidebarList::setTargeted(const QModelIndex& row) {
    // Move events arrive for small pointer steps, so a repaint is asked for only when the row
    // changes.
    if (targeted_ == row) return;
    targeted_ = row;
    viewport()->update();
}

void SetsSidebarList::dragEnterEvent(QDragEnterEvent* event) { hover(event); }

void SetsSidebarList::dragMoveEvent(QDragMoveEvent* event) { hover(event); }

void SetsSidebarList::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted({});
    event->accept();
}

void SetsSidebarList::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the row has to be unlit here.
    setTargeted({});
    dropAt(event->position().toPoint()).take(*event);
}
