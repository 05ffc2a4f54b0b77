#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleTableCellInterface>
#include <QPersistentModelIndex>
#include <QPointer>

class AccessibleItemView;
class QAbstractItemView;

// One cell of an `AccessibleItemView`: its text (the model's text for screen readers, else
// the shown one, else, for a cell that shows a widget, what the widget shows), place, state
// and selection, the row and column it is shown at (asked anew each time, so it follows its
// row when rows move), and the widget the view shows in it as its child. Made for an index
// the view does not show (an invalid one), it is the answer for a cell outside the view: not
// valid, with row and column −1, no extent, no place, nothing selected. Main thread.
class AccessibleItemCell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    AccessibleItemCell(QAbstractItemView* view, const QModelIndex& index);

    // The cell's index while it is valid, else an invalid one.
    QModelIndex index() const;

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override;
    int rowIndex() const override;
    int columnExtent() const override;
    int rowExtent() const override;
    QAccessibleInterface* table() const override;

    // Toggles the cell's selection, as Qt's cells do.
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    AccessibleItemView* viewInterface() const;
    QWidget* cellWidget() const;

    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// The title of one column (or one row's header) of an `AccessibleItemView`: the model's
// accessible title, else its shown one, with the model's description or tooltip. Main thread.
class AccessibleHeaderCell : public QAccessibleInterface {
public:
    AccessibleHeaderCell(QAbstractItemView* view, Qt::Orientation orientation, int section);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

    Qt::Orientation orientation() const { return orientation_; }
    int section() const { return section_; }

private:
    QPointer<QAbstractItemView> view_;
    Qt::Orientation orientation_;
    int section_;
};
