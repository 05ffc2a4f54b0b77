// A FUSE file system of the tests' own that stands for a network mount that stops answering:
// it shows a backing folder as it is (every call passed through) until it is stopped (SIGSTOP).
// From then on every call on the mount waits, as on a hung NFS or SMB mount, and a process that
// waits there can still be killed (its call was never taken). The kernel's caches are off, so
// every look at a name reaches it.
//
//   ravelmint-hanging-fs <backing folder> <mount point>
//
// It runs in the foreground and prints "mounted" on a line of its own once the mount is there.
// Ending it with SIGKILL (also while stopped) fails what waits on the mount (ENOTCONN) and
// leaves the mount for the caller to take away (umount -l, fusermount3 -u -z).
#define FUSE_USE_VERSION 35

#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string backing;

std::string real(const char* path) { return backing + path; }

int result(int value) { return value < 0 ? -errno : value; }

int getattr(const char* path, struct stat* info, fuse_file_info*) {
    return result(::lstat(real(path).c_str(), info));
}

int readlinkOf(const char* path, char* buffer, size_t size) {
    const ssize_t length = ::readlink(real(path).c_str(), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

int readdirOf(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    DIR* folder = ::opendir(real(path).c_str());
    if (folder == nullptr) return -errno;
    while (const dirent* entry = ::readdir(folder)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        info.st_mode = mode_t(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &info, 0, fuse_fill_dir_flags(0)) != 0) break;
    }
    ::closedir(folder);
    return 0;
}

int mknodAt(const char* path, mode_t mode, dev_t device) {
    return result(::mknod(real(path).c_str(), mode, device));
}
int mkdirAt(const char* path, mode_t mode) {
    return result(::mkdir(real(path).c_str(), mode));
}
int unlinkAt(const char* path) {
    return result(::unlink(real(path).c_str()));
}
int rmdirAt(const char* path) {
    return result(::rmdir(real(path).c_str()));
}
int symlinkAt(const char* target, const char* path) {
    return result(::symlink(target, real(path).c_str()));
}
int renameAt(const char* from, const char* to, unsigned int flags) {
    return result(::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}
int linkAt(const char* from, const char* to) {
    return result(::link(real(from).c_str(), real(to).c_str()));
}
int chmodAt(const char* path, mode_t mode, fuse_file_info*) {
    return result(::chmod(real(path).c_str(), mode));
}
int chownAt(const char* path, uid_t user, gid_t group, fuse_file_info*) {
    return result(::lchown(real(path).c_str(), user, group));
}
int truncateAt(const char* path, off_t size, fuse_file_info* file) {
    if (file != nullptr) return result(::ftruncate(int(file->fh), size));
    return result(::truncate(real(path).c_str(), size));
}
int utimensAt(const char* path, const timespec times[2], fuse_file_info*) {
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}
int createAt(const char* path, mode_t mode, fuse_file_info* file) {
    const int fd = ::open(real(path).c_str(), file->flags, mode);
    if (fd < 0) return -errno;
    file->fh = std::uint64_t(fd);
    return 0;
}
int openAt(const char* path, fuse_file_info* file) {
    const int fd = ::open(real(path).c_str(), file->flags);
    if (fd < 0) return -errno;
    file->fh = std::uint64_t(fd);
    return 0;
}
int readFrom(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    return result(int(::pread(int(file->fh), buffer, size, offset)));
}
int writeTo(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    return result(int(::pwrite(int(file->fh), buffer, size, offset)));
}
int statfsOf(const char* path, struct statvfs* info) {
    return result(::statvfs(real(path).c_str(), info));
}
int flushOf(const char*, fuse_file_info*) {
    return 0;
}
int releaseOf(const char*, fuse_file_info* file) {
    ::close(int(file->fh));
    return 0;
}
int fsyncOf(const char*, int dataOnly, fuse_file_info* file) {
    return result(dataOnly ? ::fdatasync(int(file->fh)) : ::fsync(int(file->fh)));
}
int accessOf(const char* path, int mask) {
    return result(::access(real(path).c_str(), mask));
}

void* initialise(fuse_conn_info*, fuse_config* config) {
    // Nothing is answered from the kernel's caches: every look reaches the file system.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    config->hard_remove = 1;
    std::puts("mounted");
    std::fflush(stdout);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <backing folder> <mount point>\n", argv[0]);
        return 2;
    }
    char* resolved = ::realpath(argv[1], nullptr);
    if (resolved == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    backing = resolved;
    std::free(resolved);
    fuse_operations operations{};
    operations.getattr = getattr;
    operations.readlink = readlinkOf;
    operations.mknod = mknodAt;
    operations.mkdir = mkdirAt;
    operations.unlink = unlinkAt;
    operations.rmdir = rmdirAt;
    operations.symlink = symlinkAt;
    operations.rename = renameAt;
    operations.link = linkAt;
    operations.chmod = chmodAt;
    operations.chown = chownAt;
    operations.truncate = truncateAt;
    operations.open = openAt;
    operations.read = readFrom;
    operations.write = writeTo;
    operations.statfs = statfsOf;
    operations.flush = flushOf;
    operations.release = releaseOf;
    operations.fsync = fsyncOf;
    operations.readdir = readdirOf;
    operations.init = initialise;
    operations.access = accessOf;
    operations.create = createAt;
    operations.utimens = utimensAt;

    // Foreground, many threads.
    char* arguments[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-o"),
                         const_cast<char*>("default_permissions,fsname=ravelmint-hanging"), argv[2], nullptr};
    return fuse_main(5, arguments, &operations, nullptr);
}
