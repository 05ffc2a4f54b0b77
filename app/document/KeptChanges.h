#pragma once

#include <QString>

#include <filesystem>
#include <vector>

// What the end of a run did with changes it could not save where they belong: where each was
// kept, or that it was kept nowhere. Nothing can show it when it happens (a quit, a signal, the
// display or the session going away), so it is noted, and the next start says it in the window.
// The note lies in Ravelmint's data folder, or, where that cannot be written (its disk full),
// in the per-user runtime folder. Thread-safe; every call blocks on the disk.
namespace KeptChanges {

// One thing to say, in the words the window shows.
struct Said {
    QString title;
    QString message;
    bool operator==(const Said&) const = default;
};

// Where the notes lie: "kept-changes.json" in each folder, the first that can be written taking
// a new one.
struct Places {
    std::vector<std::filesystem::path> folders;
    // "Ravelmint" in the user's data folder, then in the per-user runtime folder (when there is
    // one).
    static Places standard();
};

// Adds `said` to the note, for the next start.
void record(const Said& said, const Places& places = Places::standard());
// What the notes hold, oldest first, and removes them: for the start of a run. A note that is
// not one (damaged, cut short, longer than any note grows) is removed and says nothing.
std::vector<Said> take(const Places& places = Places::standard());

}  // namespace KeptChanges
