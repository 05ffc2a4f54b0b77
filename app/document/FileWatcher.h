#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>

// Calls `onChange` on the main thread after a file changed, or anything in its folder did (a
// file renamed over it, the file renamed away or removed); a burst of changes within the
// latency comes as one call. Its folder is watched, not the folders below it. After each call
// the file is watched again where it is (a file replaced by another is a new file to the
// kernel). Main thread only.
class FileWatcher : public QObject {
    Q_OBJECT
public:
    // No watcher when the file's folder cannot be watched (missing, or the watch limit is
    // reached).
    static std::unique_ptr<FileWatcher> make(const std::filesystem::path& file, double latency, std::function<void()> onChange);

    // From now on watches `file` (the file moved) and its folder.
    void watch(const std::filesystem::path& file);

private:
    FileWatcher(double latency, std::function<void()> onChange);
    // Watches the file again where it is now, and its folder.
    void rewatch();

    std::filesystem::path file_;
    std::function<void()> onChange_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};
