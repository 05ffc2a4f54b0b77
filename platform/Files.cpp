#include "platform/Files.h"

#include "platform/Folders.h"
#include "platform/PercentEncoding.h"
#include "platform/SystemRandom.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace Files {
namespace {

Failure::Case caseFor(int error) {
    switch (error) {
    case EEXIST:
    case ENOTEMPTY:
        return Failure::Case::exists;
    case ENOENT:
    case ENOTDIR:
        return Failure::Case::notFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return Failure::Case::permission;
    default:
        return Failure::Case::io;
    }
}

}  // namespace

void fail(int error, const std::string& what, const fs::path& path) {
    throw Failure(caseFor(error), error, what + " " + path.string() + ": " + std::strerror(error));
}

namespace {

// A file descriptor closed when it goes out of scope (errors of that close are ignored; the
// paths that need the close to succeed call `closeChecked`).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { if (fd_ >= 0) ::close(fd_); }
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
private:
    int fd_;
};

void closeChecked(Descriptor& descriptor, const fs::path& path) {
    if (::close(descriptor.release()) != 0) fail(errno, "closing", path);
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "writing", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string randomSuffix() {
    unsigned char bytes[6] = {};
    try {
        SystemRandom::fill(bytes, sizeof bytes);
    } catch (const std::system_error& error) {
        fail(error.code().value(), "reading the random source for", "a temporary name");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
    return out;
}

fs::path folderOf(const fs::path& file) {
    const fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Flushes a folder's entries, so a rename in it survives a crash. File systems that cannot
// flush a folder refuse it; the rename has happened either way, so that is not an error.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The name of the hidden temporary files made for a target named `name`: this, then 12
// random hexadecimal digits, then the extension asked for.
std::string temporaryPrefix(std::string name) {
    if (name.size() > 200) name.resize(200);  // stay below the 255-byte name limit
    return "." + name + ".tmp-";
}
constexpr std::size_t temporaryDigits = 12;
// The longest extension a temporary file's name ends with.
constexpr std::size_t maxExtension = 16;

bool lowercaseHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether `name` is a temporary file's for a target named `target`: its prefix, the digits, and
// nothing more or the target's extension.
bool isTemporaryOf(std::string_view name, const std::string& target) {
    const std::string prefix = temporaryPrefix(target);
    if (!name.starts_with(prefix) || name.size() < prefix.size() + temporaryDigits) return false;
    if (!lowercaseHex(name.substr(prefix.size(), temporaryDigits))) return false;
    const std::string_view rest = name.substr(prefix.size() + temporaryDigits);
    const std::string extension = fs::path(target).extension().string();
    return rest.empty() || (rest == extension && extension.size() <= maxExtension);
}

// The target a temporary file named `name` was made for, when the name is one; the last
// ".tmp-" that fits is the one a temporary file's name was made with.
std::optional<std::string> temporaryTarget(std::string_view name) {
    if (!name.starts_with('.')) return std::nullopt;
    for (std::size_t at = name.rfind(".tmp-"); at != std::string_view::npos && at >= 2; at = name.rfind(".tmp-", at - 1)) {
        std::string target(name.substr(1, at - 1));
        if (isTemporaryOf(name, target)) return target;
    }
    return std::nullopt;
}

enum class Abandoned { removed, held, other };

// Removes `path` when it is a regular file of this user that no writer holds.
Abandoned removeIfAbandoned(const fs::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {}, named {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid())
        return Abandoned::other;
    // A live writer holds its file locked from its creation until it is renamed or removed.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Abandoned::held;
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return Abandoned::other;
    ::unlink(path.c_str());
    return Abandoned::removed;
}

// The Replacements of this process not yet committed or destroyed. Never destroyed: the end of
// the process may come through exit(), past the static objects' destructors.
struct Unfinished {
    std::mutex mutex;
    std::vector<Replacement*> replacements;
};
Unfinished& unfinished() {
    static auto* made = new Unfinished;
    return *made;
}

// A hidden temporary file beside `target`, removed again unless `keep` is called. It is
// locked (flock) while it is open, so a live writer's file is told from one a killed writer
// left behind (`removeAbandonedTemporaries`).
class TemporaryFile {
public:
    // `extension` (with its dot, or empty) ends the name, for writers that look at it.
    TemporaryFile(const fs::path& target, mode_t mode, std::string extension = {}) {
        const std::string prefix = temporaryPrefix(target.filename().string());
        if (extension.size() > maxExtension) extension.clear();
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = folderOf(target) / (prefix + randomSuffix() + extension);
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0) {
                if (errno != EEXIST) fail(errno, "creating a temporary file for", target);
                continue;
            }
            fd_ = fd;
            if (locked()) return;
            // Taken for an abandoned one and removed between the creation and the lock.
            ::close(fd_);
            fd_ = -1;
        }
        fail(EEXIST, "creating a temporary file for", target);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlink(path_.c_str());
    }

    // Writes the bytes and flushes them to disk. The file stays open (and locked) for
    // `status` until the object goes.
    void fill(std::string_view bytes) {
        writeAll(fd_, bytes, path_);
        if (::fsync(fd_) != 0) fail(errno, "flushing", path_);
        // Some file systems report a failed write only when the file is closed: a duplicate is
        // closed and checked, the original stays open.
        Descriptor duplicate(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
        if (duplicate.get() < 0) fail(errno, "flushing", path_);
        closeChecked(duplicate, path_);
    }
    // Hands the open, locked file over to the caller, who closes it; the file is kept.
    int release() {
        kept_ = true;
        return std::exchange(fd_, -1);
    }
    // The file as it is now, wherever it was renamed to.
    Status status() const { return statusOf(fd_, path_); }
    int descriptor() const { return fd_; }
    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    // Locks the file just made, and tells whether it is still at its name.
    bool locked() const {
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) return true;  // a file system without locks: nothing else locks either
        struct stat opened {}, named {};
        return ::fstat(fd_, &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
               opened.st_ino == named.st_ino;
    }

    fs::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

}  // namespace

fs::path linkTarget(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code error;
        const fs::path next = fs::read_symlink(path, error);
        if (error) fail(error.value(), "resolving", path);
        path = next.is_absolute() ? next : folderOf(path) / next;
    }
    fail(ELOOP, "resolving", path);
}

namespace {

std::int64_t nanoseconds(const struct statx_timestamp& time) { return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

// What the identity holds of a status read by statx; the generation is added from an open file.
FileIdentity identityIn(const struct statx& info) {
    FileIdentity identity;
    identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    identity.inode = info.stx_ino;
    identity.size = off_t(info.stx_size);
    if (info.stx_mask & STATX_BTIME) identity.born = nanoseconds(info.stx_btime);
    identity.modified = nanoseconds(info.stx_mtime);
    return identity;
}

constexpr unsigned identityFields = STATX_BASIC_STATS | STATX_BTIME;

}  // namespace

FileIdentity FileIdentity::of(int fd, const fs::path& path) {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, identityFields, &info) != 0) fail(errno, "reading", path);
    FileIdentity identity = identityIn(info);
    // Asked of regular files alone: a device's driver could take the request for one of its own.
    unsigned int generation = 0;
    if (S_ISREG(info.stx_mode) && ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) identity.generation = generation;
    return identity;
}

Status statusOf(int fd, const fs::path& path) {
    Status status;
    if (::fstat(fd, &status.info) != 0) fail(errno, "reading the status of", path);
    status.identity = FileIdentity::of(fd, path);
    return status;
}

std::optional<Status> statusAt(const fs::path& path, bool followLinks) {
    Status status;
    if ((followLinks ? ::stat(path.c_str(), &status.info) : ::lstat(path.c_str(), &status.info)) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(errno, "reading the status of", path);
    }
    if (S_ISREG(status.info.st_mode)) {
        // Opened for its generation, without waiting: it may have become a pipe meanwhile.
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
        if (fd.get() >= 0) return statusOf(fd.get(), path);
        if (errno == ENOENT) return std::nullopt;
    }
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW), identityFields, &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(errno, "reading the status of", path);
    }
    status.identity = identityIn(info);
    return status;
}

namespace {

[[noreturn]] void changedMeanwhile(const fs::path& target) {
    throw Failure(Failure::Case::io, 0, "The file " + target.string() + " changed while it was being replaced");
}

void checkStillExpected(const fs::path& target, const std::optional<FileIdentity>& expected,
                        const std::optional<std::string_view>& expectedBytes) {
    if (!expected) return;
    struct stat info {};
    if (expected->isAbsent()) {
        if (::lstat(target.c_str(), &info) == 0) changedMeanwhile(target);
        if (errno != ENOENT) fail(errno, "replacing", target);
        return;
    }
    const std::optional<Status> now = statusAt(target);
    if (!now || !(now->identity == *expected)) changedMeanwhile(target);
    if (expectedBytes && !holds(target, *expectedBytes)) changedMeanwhile(target);
}

// Puts the temporary file in the target's place. With `expected`, the target must be that
// file when it is replaced: where the file system can, the two are exchanged in one step and
// what came out is looked at, so a file another program renamed in after the last look goes
// back and the write is refused; elsewhere the last look is just before the rename.
void replace(TemporaryFile& temporary, const fs::path& target, const std::optional<FileIdentity>& expected,
             const std::optional<std::string_view>& expectedBytes) {
    checkStillExpected(target, expected, expectedBytes);
    if (expected && expected->isAbsent()) {
        try {
            renameNoReplace(temporary.path(), target);
        } catch (const Failure& failure) {
            if (failure.errorNumber == EEXIST) changedMeanwhile(target);
            throw;
        }
        temporary.keep();
        return;
    }
    if (expected) {
        if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            // The temporary name holds what the target held; the temporary file removes it.
            std::optional<Status> out;
            try {
                out = statusAt(temporary.path(), false);
            } catch (const Failure&) {
                // Not known to be the file read: put back below.
            }
            if (out && out->identity == *expected && (!expectedBytes || holds(temporary.path(), *expectedBytes, false))) return;
            if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0 &&
                ::rename(temporary.path().c_str(), target.c_str()) != 0)
                temporary.keep();  // the other file stays under the hidden name rather than go
            changedMeanwhile(target);
        }
        if (errno == ENOENT) changedMeanwhile(target);
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail(errno, "replacing", target);
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) fail(errno, "replacing", target);
    temporary.keep();
}

}  // namespace

Status writeAtomically(const fs::path& requested, std::string_view bytes, const std::optional<FileIdentity>& expected,
                       std::optional<std::string_view> expectedBytes, mode_t newFileMode) {
    const fs::path target = linkTarget(requested);
    checkStillExpected(target, expected, expectedBytes);
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;

    // A replaced file's copy stays private until it has the owner and mode it replaces; a
    // new file takes the mode asked for, minus the umask.
    TemporaryFile temporary(target, exists ? 0600 : newFileMode);
    if (exists) {
        // Owner first (changing it may clear set-id bits), then the mode. An unprivileged
        // user's own files need no change of owner, so a refusal is no failure.
        if (::fchown(temporary.descriptor(), info.st_uid, info.st_gid) != 0) {
        }
        if (::fchmod(temporary.descriptor(), info.st_mode & 07777) != 0) fail(errno, "setting the mode of", temporary.path());
    }
    temporary.fill(bytes);
    replace(temporary, target, expected, expectedBytes);
    // From the file written, not from the path, which another program may have filled again.
    const Status written = temporary.status();
    syncFolder(folderOf(target));
    return written;
}

Replacement::Replacement(const fs::path& requested) : target_(linkTarget(requested)) {
    // The target's extension ends the name too, so an encoder that looks at it is content.
    TemporaryFile temporary(target_, 0644, target_.extension().string());  // the umask applies
    path_ = temporary.path();
    fd_ = temporary.release();
    std::lock_guard lock(unfinished().mutex);
    unfinished().replacements.push_back(this);
}

Replacement::~Replacement() {
    {
        std::lock_guard lock(unfinished().mutex);
        std::vector<Replacement*>& alive = unfinished().replacements;
        // Not listed any more: committed, or its file already removed at the process's end.
        if (std::erase(alive, this) > 0) ::unlink(path_.c_str());
    }
    if (fd_ >= 0) ::close(fd_);
}

void Replacement::commit() {
    if (committed_) return;
    if (::fsync(fd_) != 0) fail(errno, "flushing", path_);
    struct stat info {};
    if (::stat(target_.c_str(), &info) == 0 && ::fchmod(fd_, info.st_mode & 07777) != 0)
        fail(errno, "setting the mode of", path_);
    {
        std::lock_guard lock(unfinished().mutex);
        std::vector<Replacement*>& alive = unfinished().replacements;
        if (std::find(alive.begin(), alive.end(), this) == alive.end()) fail(ENOENT, "replacing", target_);
        if (::rename(path_.c_str(), target_.c_str()) != 0) fail(errno, "replacing", target_);
        std::erase(alive, this);
    }
    committed_ = true;
    ::close(std::exchange(fd_, -1));
    syncFolder(folderOf(target_));
}

void Replacement::removeUnfinished() {
    std::lock_guard lock(unfinished().mutex);
    for (const Replacement* each : unfinished().replacements) ::unlink(each->path_.c_str());
    unfinished().replacements.clear();
}

void renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) fail(error, "renaming " + from.string() + " to", to);

    // The file system has no atomic no-replace rename.
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) fail(errno, "renaming", from);
    if (!S_ISDIR(info.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) != 0) {
                const int unlinkError = errno;
                ::unlink(to.c_str());
                fail(unlinkError, "renaming", from);
            }
            return;
        }
        if (errno == EEXIST) fail(EEXIST, "renaming " + from.string() + " to", to);
    }
    // Folders, and files on file systems without hard links: check, then rename.
    if (::lstat(to.c_str(), &info) == 0) fail(EEXIST, "renaming " + from.string() + " to", to);
    if (::rename(from.c_str(), to.c_str()) != 0) fail(errno, "renaming " + from.string() + " to", to);
}

void createExclusive(const fs::path& target, std::string_view bytes) {
    TemporaryFile temporary(target, 0644);
    temporary.fill(bytes);
    renameNoReplace(temporary.path(), target);
    temporary.keep();
    syncFolder(folderOf(target));
}

std::size_t removeAbandonedTemporaries(const fs::path& requested) {
    fs::path target;
    try {
        target = linkTarget(requested);
    } catch (const Failure&) {
        return 0;  // a link that cannot be read has no writer either
    }
    const std::string name = target.filename().string();
    std::size_t held = 0;
    std::error_code error;
    for (fs::directory_iterator entry(folderOf(target), error), end; !error && entry != end; entry.increment(error))
        if (isTemporaryOf(entry->path().filename().string(), name) && removeIfAbandoned(entry->path()) == Abandoned::held) ++held;
    return held;
}

void removeAbandonedTemporariesIn(const fs::path& folder, std::string_view suffix, int depth) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code kind;
        if (entry->is_directory(kind) && !entry->is_symlink(kind) && !name.starts_with('.')) {
            if (depth > 0) removeAbandonedTemporariesIn(entry->path(), suffix, depth - 1);
            continue;
        }
        const std::optional<std::string> target = temporaryTarget(name);
        if (target && target->ends_with(suffix)) removeIfAbandoned(entry->path());
    }
}

bool isTemporaryName(std::string_view name) { return temporaryTarget(name).has_value(); }

bool holds(const fs::path& path, std::string_view bytes, bool followLinks) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || std::size_t(info.st_size) != bytes.size())
        return false;
    // One byte more than expected is asked for: a file that grew meanwhile holds other bytes.
    std::string held(bytes.size() + 1, '\0');
    std::size_t length = 0;
    while (length < held.size()) {
        const ssize_t n = ::read(fd.get(), held.data() + length, held.size() - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += std::size_t(n);
    }
    return length == bytes.size() && std::string_view(held).substr(0, length) == bytes;
}

std::string readAll(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail(errno, "opening", file);
    std::string bytes;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "reading", file);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// ---- trash ----

namespace {

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

void makeFolder(const fs::path& folder, mode_t mode) {
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) fail(errno, "creating", folder);
}

// A trash folder: `files` and `info` inside `root`; trashed paths are written relative to
// `base` (empty for absolute paths).
struct Trash {
    fs::path root;
    fs::path base;
};

bool isOwnedRealFolder(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

Trash homeTrash() {
    const fs::path data = Folders::applicationSupport();
    std::error_code error;
    fs::create_directories(data, error);
    if (error) fail(error.value(), "creating", data);
    const fs::path root = data / "Trash";
    makeFolder(root, 0700);
    return {root, {}};
}

// The top folder of the file system that holds `item`'s folder.
fs::path mountTop(const fs::path& item, dev_t device) {
    fs::path top = folderOf(item);
    while (top.has_relative_path()) {
        const fs::path parent = top.parent_path();
        struct stat info {};
        if (::stat(parent.c_str(), &info) != 0 || info.st_dev != device) break;
        top = parent;
    }
    return top;
}

Trash trashOnVolume(const fs::path& top) {
    const std::string uid = std::to_string(::geteuid());
    // A shared ".Trash" counts only when it is a real folder with the sticky bit.
    const fs::path shared = top / ".Trash";
    struct stat info {};
    if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        const fs::path own = shared / uid;
        if (::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) {
            if (isOwnedRealFolder(own)) return {own, top};
        }
    }
    const fs::path own = top / (".Trash-" + uid);
    makeFolder(own, 0700);
    if (!isOwnedRealFolder(own)) fail(EPERM, "using the trash folder", own);
    return {own, top};
}

std::string numberedName(const fs::path& name, bool isFolder, int number) {
    if (number == 1) return name.string();
    if (isFolder) return name.string() + " " + std::to_string(number);
    return name.stem().string() + " " + std::to_string(number) + name.extension().string();
}

}  // namespace

fs::path moveToTrash(const fs::path& requested) {
    fs::path item = fs::absolute(requested).lexically_normal();
    if (!item.has_filename()) item = item.parent_path();
    struct stat itemInfo {};
    if (::lstat(item.c_str(), &itemInfo) != 0) fail(errno, "moving to the trash", item);
    if (!item.has_relative_path()) fail(EPERM, "moving to the trash", item);

    Trash trash = homeTrash();
    struct stat trashInfo {};
    if (::stat(trash.root.c_str(), &trashInfo) != 0) fail(errno, "opening the trash", trash.root);
    if (trashInfo.st_dev != itemInfo.st_dev) trash = trashOnVolume(mountTop(item, itemInfo.st_dev));
    const fs::path files = trash.root / "files";
    const fs::path infos = trash.root / "info";
    makeFolder(files, 0700);
    makeFolder(infos, 0700);

    const std::string recorded = trash.base.empty() ? item.string() : item.lexically_relative(trash.base).string();
    const std::string information = "[Trash Info]\nPath=" + PercentEncoding::encodePath(recorded) + "\nDeletionDate=" + deletionDate() + "\n";
    const bool isFolder = S_ISDIR(itemInfo.st_mode);

    for (int number = 1; number < 100000; ++number) {
        const std::string name = numberedName(item.filename(), isFolder, number);
        const fs::path infoPath = infos / (name + ".trashinfo");
        const fs::path trashed = files / name;
        // The information file is made first and exclusively: it reserves the name.
        Descriptor fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            fail(errno, "creating", infoPath);
        }
        try {
            writeAll(fd.get(), information, infoPath);
            if (::fsync(fd.get()) != 0) fail(errno, "flushing", infoPath);
            closeChecked(fd, infoPath);
            renameNoReplace(item, trashed);
        } catch (const Failure& failure) {
            ::unlink(infoPath.c_str());
            if (failure.failureCase == Failure::Case::exists) continue;  // a stray file of that name
            throw;
        }
        return trashed;
    }
    fail(EEXIST, "moving to the trash", item);
}

}  // namespace Files
