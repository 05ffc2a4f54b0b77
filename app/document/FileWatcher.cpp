#include "app/document/FileWatcher.h"

#include <QStringList>

#include <cmath>
#include <system_error>

FileWatcher::FileWatcher(double latency, std::function<void()> onChange) : onChange_(std::move(onChange)) {
    settle_.setSingleShot(true);
    settle_.setInterval(int(std::lround(latency * 1000)));
    connect(&settle_, &QTimer::timeout, this, [this] {
        rewatch();
        onChange_();
    });
    const auto changed = [this] { settle_.start(); };
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changed);
}

std::unique_ptr<FileWatcher> FileWatcher::make(const std::filesystem::path& file, double latency, std::function<void()> onChange) {
    std::unique_ptr<FileWatcher> made(new FileWatcher(latency, std::move(onChange)));
    made->file_ = file;
    if (!made->watcher_.addPath(QString::fromStdString(file.parent_path().string()))) return nullptr;
    made->rewatch();
    return made;
}

void FileWatcher::watch(const std::filesystem::path& file) {
    if (file == file_) return;
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    file_ = file;
    rewatch();
}

void FileWatcher::rewatch() {
    const QString folder = QString::fromStdString(file_.parent_path().string());
    const QString file = QString::fromStdString(file_.string());
    if (!watcher_.directories().contains(folder)) watcher_.addPath(folder);
    std::error_code error;
    if (!watcher_.files().contains(file) && std::filesystem::is_regular_file(file_, error)) watcher_.addPath(file);
}
