/*
 * Notes device and inode number at construction, and unlinks later only when both still match.
 */
#include "feed/SocketFile.h"

#include <sys/stat.h>
#include <unistd.h>

SocketFile::SocketFile(std::string path) : path_(std::move(path)) {
    // lstat() examines the path itself, so a symbolic link to a socket does not count.
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return;
    known_ = true;
    device_ = info.st_dev;
    inode_ = info.st_ino;
}

void SocketFile::remove() const noexcept {
    if (!known_) return;
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return;
    if (info.st_dev == device_ && info.st_ino == inode_) ::unlink(path_.c_str());
}
