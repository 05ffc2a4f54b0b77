#pragma once

#include "set/SetLibrary.h"

#include <Qt>

#include <optional>

class QDropEvent;
class QMimeData;
class SetLibraryModel;

// The drop rules of every sidebar row, the header and the list's background: which drags they
// accept, whether a drop moves or copies, and handing the dropped URLs to the library model.
// The views that own a drop target call it from their drag events and light themselves while
// `validate` holds. Main thread.
class LibraryDrop {
public:
    // `target`: the row dropped on; none for the header and the list's background (the top
    // level of the sets folder).
    LibraryDrop(std::optional<SetLibrary::Item> target, SetLibraryModel& library);

    // Sidebar rows, file URLs and Mixed In Key collections are accepted anywhere; anything else
    // (a web link) only on a set's row, where its drop adds nothing.
    bool validate(const QMimeData& data) const;
    // Qt::IgnoreAction (forbidden) when not valid, a move for sidebar rows, else a copy.
    Qt::DropAction proposal(const QMimeData& data) const;
    // Loads the drop's URLs off the main thread (FileDrop) and hands them to
    // `SetLibraryModel::drop` with the target, on the main thread later. Always true: the drop
    // is taken whatever it turns out to bring.
    bool perform(const QMimeData& data) const;
    // A view's whole drop: ignored when forbidden, else performed and accepted with the
    // proposed action.
    void take(QDropEvent& event) const;

    const std::optional<SetLibrary::Item>& target() const { return target_; }

private:
    std::optional<SetLibrary::Item> target_;
    SetLibraryModel& library_;
};
