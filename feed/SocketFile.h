#pragma once

#include <sys/types.h>

#include <string>

// The file of a socket this process listens on, remembered by its identity, so that the
// process can remove it as it ends without removing the file of a newer listener that has
// taken the path over since (a listener removes a socket file it finds at its path).
class SocketFile {
public:
    // Remembers the socket file at `path` as it is now; nothing when none is there.
    explicit SocketFile(std::string path);

    // Removes the file when the path still names the remembered socket file. Never throws;
    // safe in an exit path.
    void remove() const noexcept;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool known_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
