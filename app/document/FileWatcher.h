#pragma once

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

class FolderEvents;
class QSocketNotifier;

// Calls `onChange` on the main thread after a file changed, or anything in its folder did (a
// file renamed over it, the file renamed away or removed); a burst of changes within the
// latency comes as one call. Its folder is watched, not the folders below it. The hidden
// temporary files of a write under way there (this program's own attempts to save, among
// them) are no change: only what they become is. After each call the file is watched again
// where it is (a file replaced by another is a new file to the kernel). Main thread only.
class FileWatcher : public QObject {
    Q_OBJECT
public:
    // No watcher when the file's folder cannot be watched (missing, or the watch limit is
    // reached).
    static std::unique_ptr<FileWatcher> make(const std::filesystem::path& file, double latency, std::function<void()> onChange);
    ~FileWatcher() override;

    // From now on watches `file` (the file moved) and its folder.
    void watch(const std::filesystem::path& file);

private:
    FileWatcher(std::unique_ptr<FolderEvents> events, double latency, std::function<void()> onChange);
    // Watches the file again where it is now, and its folder; false when the folder cannot be.
    bool rewatch();
    // Takes the kernel's changes; any but a temporary file's starts the latency.
    void taken();

    std::filesystem::path file_;
    std::function<void()> onChange_;
    std::unique_ptr<FolderEvents> events_;
    QSocketNotifier* notifier_ = nullptr;
    std::set<int> watches_;
    QTimer settle_;
};
