/*
 * Walks the view once and fills two containers together, a list from number to index and a hash
 * from index to number, so that each lookup undoes the other. Both stay empty when there is no
 * model or no row to show.
 */
#include "app/widgets/ShownRows.h"

#include <QAbstractItemView>
#include <QListView>
#include <QTreeView>

void ShownRows::number(const QAbstractItemView& view) {
    rows_.clear();
    numbers_.clear();
    const QAbstractItemModel* model = view.model();
    if (model == nullptr) return;
    const QModelIndex root = view.rootIndex();
    const int all = model->rowCount(root);
    if (const auto* tree = qobject_cast<const QTreeView*>(&view)) {
        keyColumn_ = 0;
        QModelIndex shown;
        // The walk needs a visible start: with top-level rows 0 and 1 hidden it begins at 2.
        for (int at = 0; at < all && !shown.isValid(); ++at)
            if (!tree->isRowHidden(at, root)) shown = model->index(at, 0, root);
        // Each step down starts where the last one ended, so the walk is one pass.
        for (; shown.isValid(); shown = tree->indexBelow(shown)) {
            // `count()` is this row's number only until `rows_` grows on the next line.
            numbers_.insert(shown, count());
            rows_.push_back(shown);
        }
        return;
    }
    const auto* list = qobject_cast<const QListView*>(&view);
    keyColumn_ = list != nullptr ? list->modelColumn() : 0;
    // Without that column the indexes would be invalid and would all share one hash entry.
    if (keyColumn_ >= model->columnCount(root)) return;
    rows_.reserve(std::size_t(all));
    numbers_.reserve(all);
    for (int at = 0; at < all; ++at) {
        // Hidden rows use up no number: with row 1 of three hidden, row 2 is numbered 1.
        if (list != nullptr && list->isRowHidden(at)) continue;
        const QModelIndex index = model->index(at, keyColumn_, root);
        numbers_.insert(index, count());
        rows_.push_back(index);
    }
}

QModelIndex ShownRows::index(int row) const { return row >= 0 && row < count() ? rows_[std::size_t(row)] : QModelIndex(); }

int ShownRows::row(const QModelIndex& index) const {
    if (!index.isValid()) return -1;
    return numbers_.value(index.column() == keyColumn_ ? index : index.siblingAtColumn(keyColumn_), -1);
}
