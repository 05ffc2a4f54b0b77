#include "feed/FrameSharing.h"

#include "feed/PosixError.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// The accepting thread tries again this long after a failed accept.
constexpr double acceptBackOffSeconds = 0.1;

}  // namespace

// One client's memory file, mapped for writing. Sealed against shrinking, so a client that
// truncates its copy cannot make our writes fault.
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

    void release() {
        if (base) ::munmap(base, layout.totalBytes());
        if (descriptor >= 0) ::close(descriptor);
        base = nullptr;
        descriptor = -1;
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

FrameSharing::FrameSharing(const std::string& socketPath) : listener_(socketPath) {
    acceptor_ = std::jthread([this] { accept(); });
}

FrameSharing::~FrameSharing() { stop(); }

const std::string& FrameSharing::socketPath() const { return listener_.path(); }

void FrameSharing::accept() {
    while (std::shared_ptr<MessageSocket> socket = listener_.acceptUntil([this] { return stopped_.load(); }, acceptBackOffSeconds)) {
        socket->setSendTimeout(noteTimeout);
        std::lock_guard lock(mutex_);
        clients_.push_back(Client{std::move(socket), nullptr});
    }
}

bool FrameSharing::hasClients() {
    std::lock_guard lock(mutex_);
    std::erase_if(clients_, [](const Client& client) {
        pollfd entry{client.socket->descriptor(), POLLRDHUP, 0};
        return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    });
    return !clients_.empty();
}

void FrameSharing::publish(const Image& image) {
    const FrameRing::Layout layout{image.width, image.height};
    if (!layout.isValid() || !image.pixels || image.stride < layout.stride()) return;
    const std::uint64_t sequence = ++sequence_;
    std::lock_guard lock(mutex_);
    std::erase_if(clients_, [&](Client& client) { return !publishTo(client, image, sequence); });
}

bool FrameSharing::publishTo(Client& client, const Image& image, std::uint64_t sequence) {
    const FrameRing::Layout layout{image.width, image.height};
    try {
        if (!client.ring || client.ring->layout != layout) {
            client.ring = std::make_unique<Ring>(layout);
            const FrameRing::Note note{FrameRing::NoteKind::ring, 0, 0};
            client.socket->sendDescriptor(note.encoded(), client.ring->descriptor);
        }
        const auto slot = static_cast<std::uint32_t>(sequence % FrameRing::slotCount);
        client.ring->write(slot, image, sequence);
        const FrameRing::Note note{FrameRing::NoteKind::frame, slot, sequence};
        client.socket->sendBytes(note.encoded());
        return true;
    } catch (const std::exception&) {
        // a client that left, cannot keep up, or a ring that could not be made for it
        return false;
    }
}

void FrameSharing::stop() {
    if (stopped_.exchange(true)) return;
    // Wakes the accepting thread; the socket file stays.
    ::shutdown(listener_.descriptor(), SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (Client& client : clients_) client.socket->shutDown();
    clients_.clear();
}
