/*
 * Turns the byte stream of one inotify instance into plain events. The watch number that
 * `watchFolder` or `watchFile` returns comes back in the events `take` reads, so the owner has to
 * remember which path it stands for. The descriptor is non-blocking, which lets `take` drain the
 * queue until nothing is left.
 */
#include "platform/FolderEvents.h"

#include "platform/Files.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Everything that changes what a folder holds or what a file is, and the end of the watched
// item itself; reads and opens do not count.
constexpr std::uint32_t changes = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FolderEvents::FolderEvents() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) Files::fail(errno, "watching", "folders");
}

FolderEvents::~FolderEvents() { ::close(fd_); }

std::optional<int> FolderEvents::watchFolder(const std::filesystem::path& path) {
    const int watch = ::inotify_add_watch(fd_, path.c_str(), changes | IN_ONLYDIR);
    if (watch < 0) return std::nullopt;
    return watch;
}

std::optional<int> FolderEvents::watchFile(const std::filesystem::path& path) {
    const int watch = ::inotify_add_watch(fd_, path.c_str(), changes);
    if (watch < 0) return std::nullopt;
    return watch;
}

void FolderEvents::unwatch(int watch) { ::inotify_rm_watch(fd_, watch); }

std::vector<FolderEvents::Event> FolderEvents::take() {
    std::vector<Event> events;
    // One read must have room for a whole event with its name, otherwise the kernel refuses it;
    // this size takes many at once.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        // An empty queue ends here, as a failed read with EAGAIN.
        if (length <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            Event taken;
            taken.watch = (event.mask & IN_Q_OVERFLOW) ? -1 : event.wd;
            // The kernel pads names with zero bytes and counts them in `len`: "a.rvm" may come
            // with a `len` of 16, of which 5 are kept, while the step to the next event needs all
            // 16.
            if (event.len > 0) taken.name.assign(name, ::strnlen(name, event.len));
            events.push_back(std::move(taken));
            at += ssize_t(sizeof(inotify_event) + event.len);
        }
    }
    return events;
}

bool FolderEvents::changeBesidesWritesUnderWay(const std::vector<Event>& events) {
    // A queue overflow carries no name, so it counts as a change; an empty list does not.
    return std::any_of(events.begin(), events.end(),
                       [](const Event& event) { return event.name.empty() || !Files::isTemporaryName(event.name); });
}
