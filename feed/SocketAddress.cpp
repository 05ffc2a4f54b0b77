/*
 * Rejects paths that cannot be used, then copies the rest into a zeroed address.
 */
#include "feed/SocketAddress.h"

#include "feed/PosixError.h"

#include <cerrno>
#include <cstring>

SocketAddress SocketAddress::make(std::string_view path) {
    if (path.size() > maxPathBytes) throw PosixError::withCode(ENAMETOOLONG, "socket address");
    if (path.empty()) throw PosixError::withCode(ENOENT, "socket address");
    if (path.find('\0') != std::string_view::npos) throw PosixError::withCode(EINVAL, "socket address");
    SocketAddress result;
    result.storage.sun_family = AF_UNIX;
    // The length limit leaves room for one more byte, and the zeroed storage supplies the
    // terminating zero.
    std::memcpy(result.storage.sun_path, path.data(), path.size());
    return result;
}
