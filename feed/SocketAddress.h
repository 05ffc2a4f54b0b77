#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <string_view>

// The address of a local socket file. Built before anything is bound or connected, so a
// path that cannot be represented fails without touching the file system.
struct SocketAddress {
    // The longest path accepted, in bytes. The address has room for 104 path bytes including
    // the terminating zero on every platform we talk to, so one limit serves both programs.
    static constexpr std::size_t maxPathBytes = 103;

    sockaddr_un storage{};

    // Throws the POSIX error ENAMETOOLONG for a path over `maxPathBytes` bytes, ENOENT for an
    // empty path (which Linux would otherwise take as an unnamed abstract address) and EINVAL
    // for a path holding a zero byte.
    static SocketAddress make(std::string_view path);

    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage); }
    socklen_t size() const { return sizeof storage; }
};
