#pragma once

#include "app/widgets/ShownRows.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QAccessibleWidget>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>

#include <map>
#include <utility>
#include <vector>

class QAbstractItemView;
class QHeaderView;

// What screen readers are told of a table, tree or list view: its cells counted as the view
// shows them (a table's model rows and columns; a tree's rows as they are expanded; a list's
// rows it does not hide), every question about a row, a column, a cell or an index answered
// for any number asked, each at a cost that does not grow with the rows: a table's cells are
// its model's, a list's and a tree's shown rows are numbered once (`ShownRows`) and numbered
// again when the model changes, the view shows another root or column, or a tree opens or
// closes a row. A cell is the child at row × columns + column (the index a screen reader is
// given for it and takes it back from), with the column titles after the cells and the rows'
// headers after those; a cell's widget (a picker in a row) is the cell's child. A cell asked for
// outside the view is a cell that is no longer valid, with no place, no extent and nothing
// selected, never a missing answer. The columns have titles when the view shows its header, or
// when the model gives them accessible titles (`Qt::AccessibleTextRole`) for a header it does
// not show.
//
// Made by `Accessibility::install`'s factory for every `QAbstractItemView`. The cells it hands
// out are registered with Qt's accessibility cache and stay the same objects while the model
// does not change; a change of the model lets them go. Main thread.
class AccessibleItemView : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    enum class Kind { table, tree, list };

    explicit AccessibleItemView(QAbstractItemView* view);
    ~AccessibleItemView() override;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The views number the cells of their own events (focus, selection) with a header row, and
    // in a table a header column, always counted: (row + 1) × (columns + 1) + column + 1 in a
    // table, (shown row + 1) × columns + column in a tree, the shown row in a list. The child
    // index here of such a number; -1 for none.
    int childOfViewEntry(int entry) const;

    // For the cells.
    Kind kind() const { return kind_; }
    QAbstractItemView* view() const;
    // The model index shown at `row` and `column`; invalid outside the view.
    QModelIndex indexAt(int row, int column) const;
    // The row and column an index is shown at; -1 when it is not shown.
    int rowOf(const QModelIndex& index) const;
    int columnOf(const QModelIndex& index) const;
    // The header of `orientation` the view gives titles from, or null when its titles are not
    // told (see above).
    QHeaderView* titledHeader(Qt::Orientation orientation) const;
    // The title cell of a section of `orientation`; null outside the titled sections.
    QAccessibleInterface* headerCell(Qt::Orientation orientation, int section) const;
    // The cell of `index` (which the view shows).
    QAccessibleInterface* cellOf(const QModelIndex& index) const;

    // The labels of a widget a view shows in one of its cells (a picker in a row), as Qt gives
    // a widget its labels: the title of the cell's column, then, for a cell after the first
    // column, the row's first cell, which says what the row is (the key of a shortcut, the
    // control of a MIDI binding). None for any other widget.
    static QList<QPair<QAccessibleInterface*, QAccessible::Relation>> labelsOfCellWidget(QWidget* widget);

private:
    // The shown rows of a list or a tree, numbered again when they may have changed.
    const ShownRows& shownRows() const;
    // Watches `model` (only) for changes of its rows.
    void watch(QAbstractItemModel* model) const;
    int headerCount(Qt::Orientation orientation) const;
    // Forgets every cell handed out, as after a change of the model.
    void forgetCells();
    // Selects or deselects the whole row or column of `index`.
    bool select(const QModelIndex& index, bool rows, bool on);

    Kind kind_;
    // The cells handed out, by the index they were made for.
    mutable std::map<QModelIndex, QAccessible::Id> cells_;
    mutable std::map<std::pair<int, int>, QAccessible::Id> headerCells_;  // by orientation and section
    mutable QAccessible::Id outside_ = 0;

    // What the shown rows were numbered for; `numbered_` false: number them again.
    mutable ShownRows shown_;
    mutable bool numbered_ = false;
    mutable QPointer<QAbstractItemModel> numberedModel_;
    mutable QPersistentModelIndex numberedRoot_;
    mutable int numberedColumn_ = 0;
    mutable QPointer<QAbstractItemModel> watchedModel_;
    mutable std::vector<QMetaObject::Connection> modelWatch_;
    std::vector<QMetaObject::Connection> viewWatch_;
};
