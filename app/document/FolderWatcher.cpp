#include "app/document/FolderWatcher.h"

#include <QStringList>

#include <cmath>
#include <system_error>

FolderWatcher::FolderWatcher(std::filesystem::path folder, double latency, std::function<void()> onChange)
    : folder_(std::move(folder)), onChange_(std::move(onChange)) {
    settle_.setSingleShot(true);
    settle_.setInterval(int(std::lround(latency * 1000)));
    connect(&settle_, &QTimer::timeout, this, [this] { onChange_(); });
    const auto changed = [this] { settle_.start(); };
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changed);
}

std::unique_ptr<FolderWatcher> FolderWatcher::make(const std::filesystem::path& folder, double latency,
                                                   std::function<void()> onChange) {
    std::unique_ptr<FolderWatcher> made(new FolderWatcher(folder, latency, std::move(onChange)));
    if (!made->watcher_.addPath(QString::fromStdString(folder.string()))) return nullptr;
    made->rewatch();
    return made;
}

void FolderWatcher::rewatch() {
    const QStringList watched = watcher_.directories();
    QStringList missing;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder_, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().starts_with('.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory(error)) continue;
        const QString path = QString::fromStdString(it->path().string());
        if (!watched.contains(path)) missing << path;
    }
    if (!missing.isEmpty()) watcher_.addPaths(missing);
}
