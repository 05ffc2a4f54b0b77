#pragma once

#include "config/Uuid.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <set>

class QTableView;

// Scrolls the track table so that a newly selected single track's row is visible, also when
// the selection changed outside the table. A selection is acted on once, however often the
// list is updated; several selected tracks, or none, scroll nothing. Main thread only.
class SelectedRowReveal : public QObject {
public:
    explicit SelectedRowReveal(QTableView& table);

    // A new state of the list: the selection, the position of the one selected track (none
    // for several or none) and the number of tracks. A new selection with a position is
    // revealed once the event loop has laid the table out.
    void update(const std::set<Uuid>& selection, std::optional<int> index, int trackCount);
    // Scrolls row `index` into view when the table shows every track; rows the table shows
    // before the tracks (none here) count as a pinned band on top.
    void reveal(int index, int trackCount);

private:
    QPointer<QTableView> table_;
    std::set<Uuid> revealed_;
};
