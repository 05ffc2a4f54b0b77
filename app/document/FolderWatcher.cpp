/*
 * Watches a folder and its visible sub-folders through one event source and reports changes as one
 * delayed callback. make() needs the top folder's watch and then lets rewatch() add those below.
 * The map of watched folders links the two halves: rewatch() fills it, and taken() drops entries
 * whose watch has ended so that a later rewatch() can add them again.
 */
#include "app/document/FolderWatcher.h"

#include "platform/Files.h"
#include "platform/FolderEvents.h"

#include <QSocketNotifier>

#include <cmath>
#include <system_error>

FolderWatcher::FolderWatcher(std::filesystem::path folder, std::unique_ptr<FolderEvents> events, double latency,
                             std::function<void()> onChange)
    : folder_(std::move(folder)), onChange_(std::move(onChange)), events_(std::move(events)) {
    settle_.setSingleShot(true);
    settle_.setInterval(int(std::lround(latency * 1000)));
    connect(&settle_, &QTimer::timeout, this, [this] { onChange_(); });
    notifier_ = new QSocketNotifier(events_->descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FolderWatcher::taken);
}

FolderWatcher::~FolderWatcher() = default;

std::unique_ptr<FolderWatcher> FolderWatcher::make(const std::filesystem::path& folder, double latency,
                                                   std::function<void()> onChange) {
    std::unique_ptr<FolderEvents> events;
    try {
        events = std::make_unique<FolderEvents>();
    } catch (const Files::Failure&) {
        return nullptr;
    }
    const std::optional<int> top = events->watchFolder(folder);
    if (!top) return nullptr;
    std::unique_ptr<FolderWatcher> made(new FolderWatcher(folder, std::move(events), latency, std::move(onChange)));
    made->watched_.emplace(folder, *top);
    made->rewatch();
    return made;
}

void FolderWatcher::rewatch() {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder_, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // A hidden folder is neither watched nor entered; recursion has to be turned off before
        // the loop's increment, which would otherwise descend into it.
        if (it->path().filename().string().starts_with('.')) {
            it.disable_recursion_pending();
            continue;
        }
        // A folder already watched is skipped but still descended into, so new folders inside it
        // are found. An error set here does not end the walk, because the increment sets it anew
        // before the loop tests it.
        if (!it->is_directory(error) || watched_.count(it->path())) continue;
        // A folder whose watch is refused stays out of the map, so the next call tries it again.
        if (const std::optional<int> watch = events_->watchFolder(it->path())) watched_.emplace(it->path(), *watch);
    }
}

void FolderWatcher::taken() {
    const std::vector<FolderEvents::Event> events = events_->take();
    for (const FolderEvents::Event& event : events) {
        // A folder removed or renamed away ends its watch: it is watched again where it is
        // found at the next look.
        if (event.name.empty())
            std::erase_if(watched_, [&](const auto& each) { return each.second == event.watch && each.first != folder_; });
    }
    if (FolderEvents::changeBesidesWritesUnderWay(events)) settle_.start();
}
