/*
 * Scrolls a newly selected row into view, once per change of selection, so that repeated updates
 * don't undo the user's scrolling.
 */
#include "app/tracklist/SelectedRowReveal.h"

#include <QScrollBar>
#include <QTableView>
#include <QTimer>

SelectedRowReveal::SelectedRowReveal(QTableView& table) : QObject(&table), table_(&table) {}

void SelectedRowReveal::update(const std::set<Uuid>& selection, std::optional<int> index, int trackCount) {
    if (selection == revealed_) return;
    revealed_ = selection;
    if (!index) return;
    // Runs from the event loop after the current call chain; dropped if this object is destroyed
    // first.
    QTimer::singleShot(0, this, [this, row = *index, trackCount] { reveal(row, trackCount); });
}

void SelectedRowReveal::reveal(int index, int trackCount) {
    if (!table_ || table_->model() == nullptr) return;
    const int rows = table_->model()->rowCount();
    // Rows beyond the tracks are leading ones: 11 rows for 10 tracks puts track 4 in row 5.
    const int extra = rows - trackCount;
    const int row = index + extra;
    if (extra < 0 || row >= rows) return;
    table_->scrollTo(table_->model()->index(row, 0), QAbstractItemView::EnsureVisible);
    if (extra == 0) return;
    // A leading row stays on top of the visible area: keep the revealed row below it.
    const int band = table_->rowHeight(0);
    const int top = table_->rowViewportPosition(row);
    // With a band of 30 and the row at 10, the bar moves back by 20.
    if (top < band) table_->verticalScrollBar()->setValue(table_->verticalScrollBar()->value() + top - band);
}
