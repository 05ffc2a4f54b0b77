/*
 * Turns kernel events about one file and its folder into a single delayed callback. The notifier
 * fires when the event descriptor is readable, taken() drains it and starts a single-shot timer,
 * and the timer's end renews the watches and then calls onChange_.
 */
#include "app/document/FileWatcher.h"

#include "platform/Files.h"
#include "platform/FolderEvents.h"

#include <QSocketNotifier>

#include <cmath>
#include <system_error>

FileWatcher::FileWatcher(std::unique_ptr<FolderEvents> events, double latency, std::function<void()> onChange)
    : onChange_(std::move(onChange)), events_(std::move(events)) {
    settle_.setSingleShot(true);
    settle_.setInterval(int(std::lround(latency * 1000)));
    // The watches are renewed first, so a file that replaced the old one is already watched while
    // onChange_ runs.
    connect(&settle_, &QTimer::timeout, this, [this] {
        rewatch();
        onChange_();
    });
    notifier_ = new QSocketNotifier(events_->descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FileWatcher::taken);
}

FileWatcher::~FileWatcher() = default;

std::unique_ptr<FileWatcher> FileWatcher::make(const std::filesystem::path& file, double latency, std::function<void()> onChange) {
    std::unique_ptr<FolderEvents> events;
    try {
        events = std::make_unique<FolderEvents>();
    } catch (const Files::Failure&) {
        return nullptr;
    }
    std::unique_ptr<FileWatcher> made(new FileWatcher(std::move(events), latency, std::move(onChange)));
    made->file_ = file;
    if (!made->rewatch()) return nullptr;
    return made;
}

void FileWatcher::watch(const std::filesystem::path& file) {
    if (file == file_) return;
    for (const int watch : watches_) events_->unwatch(watch);
    watches_.clear();
    file_ = file;
    rewatch();
}

bool FileWatcher::rewatch() {
    const std::optional<int> folder = events_->watchFolder(file_.parent_path());
    if (folder) watches_.insert(*folder);
    std::error_code error;
    if (std::filesystem::is_regular_file(file_, error))
        if (const std::optional<int> file = events_->watchFile(file_)) watches_.insert(*file);
    // Only the folder decides: a file that does not exist yet still counts as watched, through its
    // folder.
    return folder.has_value();
}

void FileWatcher::taken() {
    // Starting a running timer restarts it: with a latency of 0.5 the call comes 500 ms after the
    // last change of a burst.
    if (FolderEvents::changeBesidesWritesUnderWay(events_->take())) settle_.start();
}
