#pragma once

#include "feed/MessageSocket.h"

#include <functional>
#include <memory>
#include <string>

// A listening local stream socket at a path in the per-user runtime folder. Only peers of the
// same user are handed out: every accepted connection's credentials are checked and a
// connection from another user is closed at once, so the folder's permissions are not the
// only guard. Destroying the listener closes its socket but leaves the socket file.
class SocketListener {
public:
    // Removes a socket file left at `path` (a stale one, or that of a listener still open,
    // which then can no longer be reached by path), binds and listens with a backlog of 4.
    // Any other kind of file at the path is left alone and binding fails with EADDRINUSE.
    // Throws the POSIX error of the failing step (ENAMETOOLONG for a path over 103 bytes,
    // before anything is removed or bound); the socket is closed on every failure.
    explicit SocketListener(std::string path);
    ~SocketListener();
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    // Waits for the next connection of a peer running as this process's user and returns it.
    // Throws the POSIX error of a failed accept (EINTR is retried).
    std::shared_ptr<MessageSocket> accept();

    // The connection already waiting of a peer running as this process's user, without
    // waiting for one: none when no connection waits (one of another user is closed). Throws
    // the POSIX error of a failed accept.
    std::shared_ptr<MessageSocket> acceptPending();

    // A server's accepting loop: waits for the next connection until `stopped` says so, then
    // returns none (a connection accepted just as the server stopped is closed). A failed
    // accept (descriptors running out, or the listening socket shut down to wake the loop) is
    // tried again after `backOffSeconds`, so the loop neither spins nor ends on a passing error.
    std::shared_ptr<MessageSocket> acceptUntil(const std::function<bool()>& stopped, double backOffSeconds);

    const std::string& path() const { return path_; }
    int descriptor() const { return descriptor_; }

private:
    std::string path_;
    int descriptor_ = -1;
};
