#include "feed/MessageSocket.h"

#include "feed/PosixError.h"
#include "feed/SocketAddress.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Keeps the first descriptor `message` carried in `kept` (when none is kept yet) and closes
// every other one.
void takeDescriptors(const msghdr& message, int& kept) {
    for (const cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(header))) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (kept < 0)
                kept = received;
            else
                ::close(received);
        }
    }
}

// Room for one descriptor in a message's control data.
using DescriptorControl = char[CMSG_SPACE(sizeof(int))];

// Attaches `descriptor` to `message` (SCM_RIGHTS) through `control`.
void attachDescriptor(msghdr& message, DescriptorControl& control, int descriptor) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
}

}  // namespace

MessageSocket::Failure::Failure(Case c, std::uint32_t refusedLength)
    : std::runtime_error("a message of " + std::to_string(refusedLength) + " bytes is larger than allowed"),
      failureCase(c),
      length(refusedLength) {}

std::shared_ptr<MessageSocket> MessageSocket::connect(const std::string& path, double queueWaitSeconds) {
    const SocketAddress address = SocketAddress::make(path);
    // A listener that takes no connections (stopped, or hung) and whose queue of pending ones
    // is full would otherwise hold the caller for as long as it stays so. A local connect that
    // finds room completes at once, so only that wait is bounded: without one the socket does
    // not block while connecting, else the wait is the socket's send time-out, which is taken
    // back afterwards.
    const bool waits = queueWaitSeconds > 0;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (waits ? 0 : SOCK_NONBLOCK), 0);
    if (descriptor < 0) throw PosixError::current("socket");
    auto socket = std::make_shared<MessageSocket>(descriptor);  // closes it on every failure below
    if (waits) {
        const double bounded = std::min(queueWaitSeconds, 86'400.0);
        timeval wait{};
        wait.tv_sec = static_cast<time_t>(bounded);
        wait.tv_usec = static_cast<suseconds_t>((bounded - std::floor(bounded)) * 1e6);
        if (wait.tv_sec == 0 && wait.tv_usec == 0) wait.tv_usec = 1;
        if (::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0)
            throw PosixError::current("setsockopt");
    }
    int result;
    do {
        result = ::connect(descriptor, address.address(), address.size());
    } while (result != 0 && errno == EINTR);
    if (result != 0) throw PosixError::current("connect");
    if (waits) {
        const timeval none{};
        if (::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) != 0)
            throw PosixError::current("setsockopt");
    } else {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) throw PosixError::current("fcntl");
    }
    return socket;
}

MessageSocket::MessageSocket(int descriptor) : descriptor_(descriptor) {}

MessageSocket::~MessageSocket() { ::close(descriptor_); }

void MessageSocket::sendBody(std::string_view body) {
    if (body.size() > std::numeric_limits<std::uint32_t>::max()) throw PosixError::withCode(EMSGSIZE, "send");
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    frame.push_back(static_cast<char>(length >> 24));
    frame.push_back(static_cast<char>(length >> 16));
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length));
    frame.append(body);
    std::lock_guard lock(sending_);
    writeAll(frame.data(), frame.size(), sendDeadline());
}

void MessageSocket::sendBytes(std::span<const std::byte> bytes) {
    std::lock_guard lock(sending_);
    writeAll(reinterpret_cast<const char*>(bytes.data()), bytes.size(), sendDeadline());
}

void MessageSocket::sendDescriptor(std::span<const std::byte> bytes, int descriptor) {
    // A descriptor travels with bytes, never alone.
    if (bytes.empty()) throw PosixError::withCode(EINVAL, "sendmsg");
    std::lock_guard lock(sending_);
    const auto deadline = sendDeadline();
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const std::size_t sent = sendFirstWithDescriptor(data, bytes.size(), descriptor, deadline);
    writeAll(data + sent, bytes.size() - sent, deadline);
}

std::size_t MessageSocket::sendAvailable(std::span<const std::byte> bytes, int descriptor) {
    if (bytes.empty()) return 0;
    std::lock_guard lock(sending_);
    iovec part{const_cast<std::byte*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) DescriptorControl control = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (descriptor >= 0) attachDescriptor(message, control, descriptor);
    while (true) {
        const ssize_t written = ::sendmsg(descriptor_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written >= 0) return static_cast<std::size_t>(written);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        throw PosixError::current("sendmsg");
    }
}

std::chrono::steady_clock::time_point MessageSocket::sendDeadline() const {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::min(sendTimeout_, 86'400.0)));
}

int MessageSocket::sendFlags() const { return MSG_NOSIGNAL | (sendTimeout_ > 0 ? MSG_DONTWAIT : 0); }

std::size_t MessageSocket::sendFirstWithDescriptor(const char* data, std::size_t size, int descriptor,
                                                   std::chrono::steady_clock::time_point deadline) {
    iovec part{const_cast<char*>(data), size};
    alignas(cmsghdr) DescriptorControl control = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    attachDescriptor(message, control, descriptor);
    while (true) {
        const ssize_t written = ::sendmsg(descriptor_, &message, sendFlags());
        if (written > 0) return static_cast<std::size_t>(written);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && sendTimeout_ > 0) {
            waitUntilWritable(deadline);
            continue;
        }
        if (written < 0) throw PosixError::current("sendmsg");
        throw PosixError::withCode(EIO, "sendmsg");
    }
}

void MessageSocket::writeAll(const char* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    // The send time-out bounds the whole write. A blocking send with SO_SNDTIMEO does not: the
    // kernel restarts the wait whenever the peer frees a little room, so a peer that reads a
    // trickle would hold the writer for as long as it likes. With a time-out, every send is
    // non-blocking and the waiting is done by poll against one deadline.
    const bool timed = sendTimeout_ > 0;
    std::size_t sent = 0;
    while (sent < size) {
        errno = 0;
        const ssize_t written = ::send(descriptor_, data + sent, size - sent, sendFlags());
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && timed) {
            waitUntilWritable(deadline);
        } else if (written < 0 || errno != 0) {
            throw PosixError::current("send");
        } else {
            // Nothing written and no error reported: still a failed send.
            throw PosixError::withCode(EIO, "send");
        }
    }
}

void MessageSocket::waitUntilWritable(std::chrono::steady_clock::time_point deadline) {
    while (true) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) throw PosixError::withCode(EAGAIN, "send");
        pollfd entry{descriptor_, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, std::max(1, static_cast<int>(std::ceil(left * 1000))));
        if (ready > 0) return;  // writable, or an error the next send reports
        if (ready < 0 && errno != EINTR) throw PosixError::current("poll");
    }
}

std::optional<std::string> MessageSocket::receiveBody() {
    unsigned char header[4];
    if (!receiveInto(std::as_writable_bytes(std::span(header)))) return std::nullopt;
    const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                 (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (length > maxMessageBytes) throw Failure(Failure::Case::oversizedMessage, length);
    std::string body(length, '\0');
    if (!receiveInto(std::as_writable_bytes(std::span(body.data(), body.size())))) return std::nullopt;
    return body;
}

bool MessageSocket::receiveInto(std::span<std::byte> buffer) {
    int descriptor = -1;
    const bool filled = receiveInto(buffer, descriptor);
    if (descriptor >= 0) ::close(descriptor);
    return filled;
}

bool MessageSocket::receiveInto(std::span<std::byte> buffer, int& descriptor) {
    descriptor = -1;
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        iovec part{buffer.data() + filled, buffer.size() - filled};
        // Room for a few descriptors: a peer that attaches more than one gets the rest closed.
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(descriptor_, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) continue;
        if (got > 0) takeDescriptors(message, descriptor);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0 || errno == ECONNRESET) {
            if (descriptor >= 0) ::close(descriptor);
            descriptor = -1;
            return false;
        } else {
            const std::system_error failure = PosixError::current("recv");
            if (descriptor >= 0) ::close(descriptor);
            descriptor = -1;
            throw failure;
        }
    }
    return true;
}

void MessageSocket::setSendTimeout(double seconds) {
    assert(std::isfinite(seconds) && seconds >= 0);
    std::lock_guard lock(sending_);
    sendTimeout_ = seconds;
    applySendTimeout(seconds);
}

void MessageSocket::applySendTimeout(double seconds) {
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(std::trunc(seconds));
    timeout.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1'000'000);
    // A positive time-out below the clock's resolution must not become "wait for ever".
    if (seconds > 0 && timeout.tv_sec == 0 && timeout.tv_usec == 0) timeout.tv_usec = 1;
    ::setsockopt(descriptor_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

void MessageSocket::shutDown() { ::shutdown(descriptor_, SHUT_RDWR); }
