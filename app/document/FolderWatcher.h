#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>

// Calls `onChange` on the main thread after something changed in a folder or any folder below
// it; a burst of changes within the latency comes as one call. The kernel's watches are not
// recursive, so the folder and each sub-folder are watched; `rewatch()` picks up folders made
// since (the owner calls it after each look at the folder). Main thread only.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    // No watcher when the folder cannot be watched (missing, or the watch limit is reached).
    static std::unique_ptr<FolderWatcher> make(const std::filesystem::path& folder, double latency,
                                               std::function<void()> onChange);

    // Watches the folders below the folder that are not watched yet.
    void rewatch();

private:
    FolderWatcher(std::filesystem::path folder, double latency, std::function<void()> onChange);

    std::filesystem::path folder_;
    std::function<void()> onChange_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};
