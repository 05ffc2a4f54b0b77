#pragma once

#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>
#include <optional>

class LibraryDrop;
class SetLibraryRows;

// The outline list of the sets sidebar: the rows of `SetLibraryRows`, each painted as its
// `SetLabel`, rows created expanded (a group the user closed stays closed while the rows are
// built again). A dragged row carries its `LibraryDrag` data; every row and the background
// take drops through `LibraryDrop`, a row lighting up while a drag it accepts hovers over it.
// Ctrl+Backspace (no repeat) runs `deleteKey`; gaining the focus runs `focused`; a double click
// on a row runs `doubleClicked` with its value; a context click runs `contextMenu` with the
// clicked row's value (empty on the background). Main thread.
class SetsSidebarList : public QTreeView {
    Q_OBJECT
public:
    explicit SetsSidebarList(SetLibraryRows& rows, QWidget* parent = nullptr);
    ~SetsSidebarList() override;

    SetLibraryRows& rows() const { return rows_; }

    std::function<void()> deleteKey;
    std::function<void()> focused;
    std::function<void(const QString& value)> doubleClicked;
    std::function<void(const QString& value, const QPoint& globalPosition)> contextMenu;

    // The drop rules for a drag at `position` (viewport coordinates): the row there, or the
    // top level on the background.
    LibraryDrop dropAt(const QPoint& position) const;
    // The row a hovering drag lights; invalid when none (the background, which takes a drop
    // on the top level, draws nothing for it).
    QModelIndex targetedRow() const { return targeted_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static bool isDeleteKey(const QKeyEvent& event);
    void hover(QDropEvent* event);
    void setTargeted(const QModelIndex& row);
    // Rows come back expanded after a rebuild, except groups the user closed.
    void restoreExpansion();

    SetLibraryRows& rows_;
    QPersistentModelIndex pressed_;
    QPersistentModelIndex targeted_;
    QSet<QString> collapsedGroups_;
};
