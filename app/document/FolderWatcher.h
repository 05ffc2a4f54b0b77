#pragma once

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

class FolderEvents;
class QSocketNotifier;

// Calls `onChange` on the main thread after something changed in a folder or any folder below
// it; a burst of changes within the latency comes as one call. The hidden temporary files of a
// write under way (this program's own attempts to save a set, among them) are no change: only
// what they become is. The kernel's watches are not recursive, so the folder and each
// sub-folder are watched; `rewatch()` picks up folders made since (the owner calls it after
// each look at the folder). Main thread only.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    // No watcher when the folder cannot be watched (missing, or the watch limit is reached).
    static std::unique_ptr<FolderWatcher> make(const std::filesystem::path& folder, double latency,
                                               std::function<void()> onChange);
    ~FolderWatcher() override;

    // Watches the folders below the folder that are not watched yet.
    void rewatch();

private:
    FolderWatcher(std::filesystem::path folder, std::unique_ptr<FolderEvents> events, double latency,
                  std::function<void()> onChange);
    // Takes the kernel's changes; any but a temporary file's starts the latency.
    void taken();

    std::filesystem::path folder_;
    std::function<void()> onChange_;
    std::unique_ptr<FolderEvents> events_;
    QSocketNotifier* notifier_ = nullptr;
    std::map<std::filesystem::path, int> watched_;  // the folders watched, with their watch
    QTimer settle_;
};
