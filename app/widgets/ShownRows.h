#pragma once

#include <QHash>
#include <QModelIndex>

#include <vector>

class QAbstractItemView;

// The rows a list or a tree view shows, numbered from the top as it shows them: a list's rows
// that it does not hide (in the column it shows), a tree's rows as they are expanded (their
// first column). Numbered in one walk down the view, after which a number's row and a row's
// number are each found at once. The numbering holds until the view shows other rows; its
// owner (`AccessibleItemView`) knows when and numbers again. Main thread.
class ShownRows {
public:
    // Numbers the rows `view` (a list or a tree view) shows now.
    void number(const QAbstractItemView& view);

    int count() const { return int(rows_.size()); }
    // The index of the row numbered `row`; invalid outside 0 … count − 1.
    QModelIndex index(int row) const;
    // The number of the row holding `index` (in any column); -1 when it is not shown.
    int row(const QModelIndex& index) const;

private:
    std::vector<QModelIndex> rows_;
    // Each shown row's number, by its index in the column that `key` names.
    QHash<QModelIndex, int> numbers_;
    int keyColumn_ = 0;
};
