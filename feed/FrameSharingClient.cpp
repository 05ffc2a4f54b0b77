/*
 * Reads frames that another process publishes in shared memory, using a socket only for notes
 * about them. The constructor connects and checks the peer's user; after that, next() reads one
 * fixed-size note at a time. A ring note brings a descriptor that takeRing() maps in place of the
 * previous ring, and a frame note makes copy() take pixels from that mapping. A frame note is
 * therefore valid only after a ring note. The writer never waits for this reader, so copy()
 * detects overwritten slots by their sequence number.
 */
#include "feed/FrameSharingClient.h"

#include "feed/PosixError.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace {

std::string failureText(FrameSharingClient::Failure::Case c, std::uint32_t limit) {
    switch (c) {
    case FrameSharingClient::Failure::Case::badRing: return "the frame server handed over no valid frame ring";
    case FrameSharingClient::Failure::Case::badNote: return "the frame server sent an unknown note";
    case FrameSharingClient::Failure::Case::refused:
        return "the frame server takes no more clients now (it serves " + std::to_string(limit) + " at most); try again later";
    }
    return "frame sharing failed";
}

}  // namespace

FrameSharingClient::Failure::Failure(Case c, std::uint32_t limit) : std::runtime_error(failureText(c, limit)), failureCase(c) {}

// A ring mapped read-only.
struct FrameSharingClient::Mapping {
    const std::byte* base = nullptr;
    std::size_t size = 0;
    FrameRing::Layout layout;

    Mapping(const std::byte* mapped, std::size_t bytes, const FrameRing::Layout& ringLayout)
        : base(mapped), size(bytes), layout(ringLayout) {}
    ~Mapping() { ::munmap(const_cast<std::byte*>(base), size); }
    // A second owner of the same base would unmap it twice.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
};

FrameSharingClient::FrameSharingClient(const std::string& socketPath) : socket_(MessageSocket::connect(socketPath)) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket_->descriptor(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials ||
        credentials.uid != ::geteuid())
        throw std::system_error(ECONNREFUSED, std::generic_category(), "connect");
}

// Defined here because destroying ring_ needs the complete Mapping type, which the header only
// declares.
FrameSharingClient::~FrameSharingClient() = default;

void FrameSharingClient::close() { socket_->shutDown(); }

std::optional<FrameSharingClient::Frame> FrameSharingClient::next() {
    while (true) {
        std::array<std::byte, FrameRing::Note::bytes> bytes;
        int descriptor = -1;
        if (!socket_->receiveInto(bytes, descriptor)) return std::nullopt;
        const std::optional<FrameRing::Note> note = FrameRing::Note::decoded(bytes);
        // A ring note must carry a descriptor and any other note must not, so a mismatch either
        // way is rejected, after closing whatever arrived.
        if (!note || (note->kind == FrameRing::NoteKind::ring) != (descriptor >= 0)) {
            if (descriptor >= 0) ::close(descriptor);
            throw Failure(Failure::Case::badNote);
        }
        // A refusal reuses the slot field for the client limit: slot 8 yields "it serves 8 at
        // most".
        if (note->kind == FrameRing::NoteKind::refused) throw Failure(Failure::Case::refused, note->slot);
        if (note->kind == FrameRing::NoteKind::ring) {
            takeRing(descriptor);
            continue;
        }
        // The slot comes from the peer and later selects an offset in the mapping, so it is
        // bounded first.
        if (!ring_ || note->slot >= FrameRing::slotCount) throw Failure(Failure::Case::badNote);
        if (std::optional<Frame> frame = copy(*note)) return frame;
    }
}

void FrameSharingClient::takeRing(int descriptor) {
    // The old ring goes first, so if a step below throws, no ring is left and a later frame note
    // fails as badNote.
    ring_.reset();
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        // Captured before close, which may change errno.
        const std::system_error failure = PosixError::current("fstat");
        ::close(descriptor);
        throw failure;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // A ring that could still shrink under the mapping would make reads fault.
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    if (info.st_size < static_cast<off_t>(FrameRing::headerBytes) || seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
        ::close(descriptor);
        throw Failure(Failure::Case::badRing);
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
    const int mapError = errno;
    ::close(descriptor);  // the mapping keeps the file
    if (mapped == MAP_FAILED) throw PosixError::withCode(mapError, "mmap");
    const auto* base = static_cast<const std::byte*>(mapped);
    const std::optional<FrameRing::Layout> layout = FrameRing::readHeader(base, size);
    if (!layout) {
        ::munmap(mapped, size);
        throw Failure(Failure::Case::badRing);
    }
    ring_ = std::make_unique<Mapping>(base, size, *layout);
}

std::optional<FrameSharingClient::Frame> FrameSharingClient::copy(const FrameRing::Note& note) const {
    // A slot already reused is skipped before allocating and copying; next() then waits for
    // another note.
    if (FrameRing::loadSequence(ring_->base, note.slot) != note.sequence) return std::nullopt;
    Frame frame{note.sequence, ring_->layout.width, ring_->layout.height, std::vector<std::byte>(ring_->layout.slotBytes())};
    std::memcpy(frame.pixels.data(), ring_->base + ring_->layout.slotOffset(note.slot), frame.pixels.size());
    // Keeps the pixel reads ahead of the second sequence load. If note 7 finds 7 before the copy
    // but 10 after it, the pixels may be mixed and are dropped.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (FrameRing::loadSequence(ring_->base, note.slot) != note.sequence) return std::nullopt;
    return frame;
}
