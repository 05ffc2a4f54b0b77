#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The kernel's word of changes to folders and files (inotify), each with the name it concerns,
// so that a watcher can pass over changes of no interest to it, such as the hidden temporary
// files of a write under way (`Files::isTemporaryName`), which a folder watch that only says
// "something changed" takes for a change of the folder. Not thread-safe: one owner, whose event
// loop waits on `descriptor()`.
class FolderEvents {
public:
    struct Event {
        int watch = -1;    // the watch it came through; -1: the kernel's queue ran over, and
                           // anything may have changed
        std::string name;  // in a watched folder, the name of what changed there; empty for a
                           // change of the watched folder or file itself (also its removal)
    };

    // Throws Files::Failure when the kernel gives no instance (the user's limit is reached).
    FolderEvents();
    ~FolderEvents();
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // Readable while changes wait to be taken.
    int descriptor() const { return fd_; }

    // Watches the folder `path`: what is made, removed, renamed, written or changed in it, and
    // the folder itself. The watch, or none when the kernel refuses (nothing there, no folder,
    // the limit of watches reached). A path that leads to a watched folder gives its watch.
    std::optional<int> watchFolder(const std::filesystem::path& path);
    // Watches the file `path` (the links at its end followed): its content, its status, its
    // removal and its renaming. As `watchFolder` otherwise.
    std::optional<int> watchFile(const std::filesystem::path& path);
    // Stops the watch (one gone already is let be).
    void unwatch(int watch);

    // The changes that wait now, in order; none when none wait. Never waits.
    std::vector<Event> take();
    // Whether `events` tell of anything but the hidden temporary files of writes under way
    // (`Files::isTemporaryName`), which come and go without changing what a folder holds.
    static bool changeBesidesWritesUnderWay(const std::vector<Event>& events);

private:
    int fd_ = -1;
};
