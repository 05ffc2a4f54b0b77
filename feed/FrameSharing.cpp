#include "feed/FrameSharing.h"

#include "feed/PosixError.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

// After a failed accept, or a client refused for lack of descriptors, the listener rests this
// long before it takes the next connection.
constexpr auto restAfterRefusal = std::chrono::milliseconds(100);

// Descriptors a kept client holds at most: its socket, and its ring's memory file until the
// ring was handed over.
constexpr std::size_t descriptorsPerClient = 2;

// The descriptors this process holds open; none when /proc cannot be read.
std::optional<std::size_t> openDescriptors() {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end; entry.increment(error)) ++count;
    if (error || count == 0) return std::nullopt;
    return count - 1;  // the listing's own
}

}  // namespace

// One client's memory file, mapped for writing. Sealed against shrinking, so a client that
// truncates its copy cannot make our writes fault. The file's descriptor is closed once the
// client has its own: the mapping keeps the file.
struct FrameSharing::Ring {
    int descriptor = -1;
    std::byte* base = nullptr;
    FrameRing::Layout layout;

    explicit Ring(const FrameRing::Layout& size) : layout(size) {
        descriptor = ::memfd_create("ravelmint-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (descriptor < 0) throw PosixError::current("memfd_create");
        const char* failedStep = nullptr;
        if (::ftruncate(descriptor, static_cast<off_t>(layout.totalBytes())) != 0) {
            failedStep = "ftruncate";
        } else {
            void* mapped = ::mmap(nullptr, layout.totalBytes(), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
            if (mapped == MAP_FAILED)
                failedStep = "mmap";
            else
                base = static_cast<std::byte*>(mapped);
        }
        if (!failedStep && ::fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) failedStep = "fcntl";
        if (failedStep) {
            const std::system_error failure = PosixError::current(failedStep);
            release();
            throw failure;
        }
        FrameRing::writeHeader(base, layout);
    }
    ~Ring() { release(); }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    void closeFile() {
        if (descriptor >= 0) ::close(descriptor);
        descriptor = -1;
    }

    void release() {
        if (base) ::munmap(base, layout.totalBytes());
        closeFile();
        base = nullptr;
    }

    // Copies `image` into `slot` as the frame `sequence`: the slot's sequence is 0 while
    // the pixels change, so a reader can tell a frame it read whole from a torn one.
    void write(std::uint32_t slot, const Image& image, std::uint64_t sequence) {
        FrameRing::storeSequence(base, slot, 0);
        std::atomic_thread_fence(std::memory_order_release);
        std::byte* row = base + layout.slotOffset(slot);
        const std::size_t rowBytes = layout.stride();
        for (std::uint32_t y = 0; y < layout.height; ++y, row += rowBytes) {
            const std::uint32_t source = image.bottomRowFirst ? layout.height - 1 - y : y;
            std::memcpy(row, image.pixels + source * image.stride, rowBytes);
        }
        FrameRing::storeSequence(base, slot, sequence);
    }
};

std::unique_ptr<FrameSharing> FrameSharing::make(const std::string& socketPath) {
    return std::unique_ptr<FrameSharing>(new FrameSharing(socketPath));
}

FrameSharing::FrameSharing(const std::string& socketPath) : listener_(socketPath), socketFile_(listener_.path()) {
    wakeDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor_ < 0) throw PosixError::current("eventfd");
    watcher_ = std::jthread([this] { watch(); });
}

FrameSharing::~FrameSharing() {
    stop();
    ::close(wakeDescriptor_);
}

const std::string& FrameSharing::socketPath() const { return listener_.path(); }

std::size_t FrameSharing::descriptorReserve(std::size_t limit) { return std::min<std::size_t>(256, limit / 4); }

void FrameSharing::wake() {
    const std::uint64_t one = 1;
    (void)!::write(wakeDescriptor_, &one, sizeof one);
}

void FrameSharing::watch() {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> restUntil;
    std::vector<std::shared_ptr<MessageSocket>> watched;
    std::vector<pollfd> entries;
    while (!stopped_) {
        {
            std::lock_guard lock(mutex_);
            watched.clear();
            for (const Client& client : clients_) watched.push_back(client.socket);
        }
        if (restUntil && Clock::now() >= *restUntil) restUntil.reset();
        entries.clear();
        entries.push_back({wakeDescriptor_, POLLIN, 0});
        // poll passes over a negative descriptor: the listener rests.
        entries.push_back({restUntil ? -1 : listener_.descriptor(), POLLIN, 0});
        for (const auto& socket : watched) entries.push_back({socket->descriptor(), POLLIN | POLLRDHUP, 0});
        int timeout = -1;
        if (restUntil)
            timeout = int(std::ceil(std::chrono::duration<double, std::milli>(*restUntil - Clock::now()).count()));
        const int ready = ::poll(entries.data(), entries.size(), std::max(timeout, -1));
        if (ready < 0) {
            // Out of kernel memory for the wait: rest rather than spin.
            if (errno != EINTR) restUntil = Clock::now() + restAfterRefusal;
            continue;
        }
        if (entries[0].revents) {
            std::uint64_t count;
            (void)!::read(wakeDescriptor_, &count, sizeof count);
        }
        if (stopped_) break;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            const short events = entries[i + 2].revents;
            if (events & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) {
                drop(watched[i]);
            } else if (events & POLLIN) {
                // A client has nothing to say; what it sends anyway is read and dropped.
                char ignored[256];
                const ssize_t got = ::recv(watched[i]->descriptor(), ignored, sizeof ignored, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) drop(watched[i]);
            }
        }
        bool listening = true;
        if (entries[1].revents) {
            try {
                listening = acceptOne();
            } catch (const std::exception&) {
                // Descriptors or memory ran out for the connection: it waits in the backlog.
                listening = false;
            }
        }
        if (!listening) restUntil = Clock::now() + restAfterRefusal;
    }
}

bool FrameSharing::acceptOne() {
    std::shared_ptr<MessageSocket> socket = listener_.acceptPending();
    if (!socket) return true;
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        count = clients_.size();
    }
    // Only this thread adds clients: the count can only fall meanwhile.
    const bool room = count < maxClients;
    const bool spare = room && descriptorsToSpare();
    if (spare) {
        std::lock_guard lock(mutex_);
        clients_.push_back(Client{std::move(socket), nullptr});
        return true;
    }
    refuse(*socket);
    return !room;  // short of descriptors with room for a client: the listener rests
}

void FrameSharing::refuse(MessageSocket& socket) {
    try {
        // A fresh socket has room for a note; the connection closes when `socket` goes.
        socket.sendAvailable(FrameRing::Note{FrameRing::NoteKind::refused, maxClients, 0}.encoded());
    } catch (const std::exception&) {
        // the refused client is gone already
    }
}

bool FrameSharing::descriptorsToSpare() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    const std::optional<std::size_t> open = openDescriptors();
    if (!open) return true;
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    return *open + descriptorsPerClient + descriptorReserve(soft) <= soft;
}

void FrameSharing::drop(const std::shared_ptr<MessageSocket>& socket) {
    std::lock_guard lock(mutex_);
    std::erase_if(clients_, [&](const Client& client) { return client.socket == socket; });
}

bool FrameSharing::hasClients() {
    std::lock_guard lock(mutex_);
    return !clients_.empty();
}

std::size_t FrameSharing::clientCount() {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

void FrameSharing::publish(const Image& image) {
    const FrameRing::Layout layout{image.width, image.height};
    if (!layout.isValid() || !image.pixels || image.stride < layout.stride()) return;
    const std::uint64_t sequence = ++sequence_;
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(clients_, [&](Client& client) {
            if (publishTo(client, image, sequence)) return false;
            client.socket->shutDown();
            dropped = true;
            return true;
        });
    }
    // The accepting thread lets go of its hold on the sockets of the clients dropped here.
    if (dropped) wake();
}

bool FrameSharing::publishTo(Client& client, const Image& image, std::uint64_t sequence) {
    const FrameRing::Layout layout{image.width, image.height};
    try {
        if (flushPending(client)) {
            if (!client.ring || client.ring->layout != layout) {
                client.ring = std::make_unique<Ring>(layout);
                client.ringNoted = false;
            }
            if (!client.ringNoted && sendNote(client, FrameRing::Note{FrameRing::NoteKind::ring, 0, 0}.encoded(), client.ring->descriptor)) {
                client.ringNoted = true;
                client.ring->closeFile();  // the client holds its own descriptor of it now
            }
            if (client.ringNoted && client.pendingBytes == 0) {
                const auto slot = static_cast<std::uint32_t>(sequence % FrameRing::slotCount);
                client.ring->write(slot, image, sequence);
                if (sendNote(client, FrameRing::Note{FrameRing::NoteKind::frame, slot, sequence}.encoded())) {
                    client.missed = 0;
                    return true;
                }
            }
        }
    } catch (const std::exception&) {
        // a client that left, or a ring that could not be made for it
        return false;
    }
    // Its socket is full: the frame is skipped, and a client that stays full for long goes.
    return ++client.missed < maxMissedFrames;
}

bool FrameSharing::sendNote(Client& client, std::span<const std::byte> bytes, int descriptor) {
    const std::size_t sent = client.socket->sendAvailable(bytes, descriptor);
    if (sent == 0) return false;
    client.pendingBytes = bytes.size() - sent;
    std::memcpy(client.pending.data(), bytes.data() + sent, client.pendingBytes);
    return true;
}

bool FrameSharing::flushPending(Client& client) {
    if (client.pendingBytes == 0) return true;
    const std::size_t sent = client.socket->sendAvailable(std::span(client.pending.data(), client.pendingBytes));
    std::memmove(client.pending.data(), client.pending.data() + sent, client.pendingBytes - sent);
    client.pendingBytes -= sent;
    return client.pendingBytes == 0;
}

void FrameSharing::stop() {
    if (stopped_.exchange(true)) return;
    wake();
    // Nobody connects any more, nor finds the socket: its file goes unless a newer server
    // has taken the path over.
    ::shutdown(listener_.descriptor(), SHUT_RDWR);
    socketFile_.remove();
    if (watcher_.joinable()) watcher_.join();
    std::lock_guard lock(mutex_);
    for (Client& client : clients_) client.socket->shutDown();
    clients_.clear();
}
