/*
 * Opens a listening socket in the constructor and hands out connections in three ways: accept()
 * blocks, acceptPending() takes only what is already waiting, and acceptUntil() wraps accept() in
 * a loop with a stop test. The first two check the peer's user before a MessageSocket is made, and
 * close the connection and look for another when the check fails.
 */
#include "feed/SocketListener.h"

#include "feed/PosixError.h"
#include "feed/SocketAddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr int backlog = 4;

// Removes the file at `path` when it is a socket; other files are not ours to delete.
void removeStaleSocket(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());
}

// The kernel supplies these credentials, so the answer does not depend on anything the peer sends.
// A failed query or an answer of another size counts as a different user.
bool peerIsSameUser(int descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return size == sizeof credentials && credentials.uid == ::geteuid();
}

}  // namespace

SocketListener::SocketListener(std::string path) : path_(std::move(path)) {
    // Comes first because it can throw, and no descriptor is open yet that would need closing.
    const SocketAddress address = SocketAddress::make(path_);
    descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor_ < 0) throw PosixError::current("socket");
    // bind() refuses a path that already exists, even when no process listens there any more.
    removeStaleSocket(path_);
    const char* failedStep = nullptr;
    if (::bind(descriptor_, address.address(), address.size()) != 0)
        failedStep = "bind";
    else if (::listen(descriptor_, backlog) != 0)
        failedStep = "listen";
    if (failedStep) {
        // Saved before close(), which may overwrite errno. A constructor that throws gets no
        // destructor call, so the descriptor has to be closed here.
        const int code = errno;
        ::close(descriptor_);
        throw PosixError::withCode(code, failedStep);
    }
}

SocketListener::~SocketListener() { ::close(descriptor_); }

std::shared_ptr<MessageSocket> SocketListener::accept() {
    for (;;) {
        const int connection = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR) continue;
            throw PosixError::current("accept");
        }
        if (peerIsSameUser(connection)) return std::make_shared<MessageSocket>(connection);
        ::close(connection);
    }
}

std::shared_ptr<MessageSocket> SocketListener::acceptPending() {
    for (;;) {
        pollfd entry{descriptor_, POLLIN, 0};
        // A timeout of 0 returns at once. After a rejected peer the loop polls again, so a
        // connection queued behind it is still found.
        const int ready = ::poll(&entry, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw PosixError::current("poll");
        if (ready == 0 || (entry.revents & POLLIN) == 0) return nullptr;
        const int connection = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // The connection gave up before it was taken.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            throw PosixError::current("accept");
        }
        if (peerIsSameUser(connection)) return std::make_shared<MessageSocket>(connection);
        ::close(connection);
    }
}

std::shared_ptr<MessageSocket> SocketListener::acceptUntil(const std::function<bool()>& stopped, double backOffSeconds) {
    while (!stopped()) {
        std::shared_ptr<MessageSocket> connection;
        try {
            connection = accept();
        } catch (const std::exception&) {
            // Asked again because the stop may be what made accept() fail; the loop then ends
            // without the pause.
            if (!stopped()) std::this_thread::sleep_for(std::chrono::duration<double>(backOffSeconds));
            continue;
        }
        if (stopped()) return nullptr;  // dropping the connection closes it
        return connection;
    }
    return nullptr;
}
