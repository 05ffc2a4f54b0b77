#include "platform/GuardedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A descriptor closed when it goes.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

std::int64_t changeTime(const struct stat& info) { return std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec; }

GuardedFile::Contents failed(int error) {
    GuardedFile::Contents contents;
    contents.kind = GuardedFile::Contents::Kind::failed;
    contents.error = error;
    return contents;
}

GuardedFile::Contents notAFile(mode_t mode) {
    GuardedFile::Contents contents;
    contents.kind = GuardedFile::Contents::Kind::notAFile;
    contents.mode = mode & S_IFMT;
    return contents;
}

GuardedFile::Contents tooLarge(std::uint64_t size) {
    GuardedFile::Contents contents;
    contents.kind = GuardedFile::Contents::Kind::tooLarge;
    contents.size = size;
    return contents;
}

// Whether a file last changed at `changed` (nanoseconds since 1970) has been left alone for
// `seconds`. A time of whole seconds may come from a clock of whole seconds, which can stand
// up to a second behind the moment it stamps.
bool quietFor(std::int64_t changed, double seconds) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const double age = double(std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec - changed) / 1e9;
    const bool wholeSeconds = changed % 1'000'000'000 == 0;
    return age >= seconds + (wholeSeconds ? 1 : 0);
}

// The same file, wherever it is now: what a rename keeps. Where the file system keeps neither
// a birth time nor a generation, a file made on the freed inode could share device and inode,
// so then its length and content's time must match too.
bool sameFile(const Files::FileIdentity& a, const Files::FileIdentity& b) {
    if (a.device != b.device || a.inode != b.inode || a.born != b.born || a.generation != b.generation) return false;
    if (a.born == 0 && !a.generation) return a == b;
    return true;
}

// How deep and how wide `find` looks: a sets folder's groups, not a whole disk.
constexpr int deepest = 16;
constexpr std::size_t mostEntries = 100'000;

std::optional<fs::path> findIn(const fs::path& folder, const Files::FileIdentity& wanted, int depth, std::size_t& looked) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return std::nullopt;
    std::optional<fs::path> found;
    std::vector<fs::path> below;
    while (const dirent* entry = ::readdir(listing)) {
        if (++looked > mostEntries) break;
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth < deepest) below.push_back(folder / name);
            continue;
        }
        if (!S_ISREG(info.st_mode) || info.st_dev != wanted.device || info.st_ino != wanted.inode) continue;
        try {
            const std::optional<Files::Status> status = Files::statusAt(folder / name, false);
            if (status && S_ISREG(status->info.st_mode) && sameFile(status->identity, wanted)) {
                found = folder / name;
                break;
            }
        } catch (const Files::Failure&) {
        }
    }
    ::closedir(listing);
    for (const fs::path& each : below) {
        if (found || looked > mostEntries) break;
        found = findIn(each, wanted, depth + 1, looked);
    }
    return found;
}

}  // namespace

GuardedFile::BeingWritten::BeingWritten(const fs::path& path)
    : std::runtime_error("reading " + path.string() + ": another program is still writing it"), path(path) {}

GuardedFile::GuardedFile(fs::path path, std::uint64_t maxBytes) : GuardedFile(std::move(path), maxBytes, Timing{}) {}

GuardedFile::GuardedFile(fs::path path, std::uint64_t maxBytes, Timing timing)
    : path_(std::move(path)), maxBytes_(maxBytes), timing_(timing) {}

std::optional<Files::FileIdentity> GuardedFile::knownIdentity() const {
    if (!known_) return std::nullopt;
    return known_->identity;
}

GuardedFile::Contents GuardedFile::readOnce(std::optional<Known>& found) const {
    found.reset();
    // What is there decides whether it is opened at all: opening a named pipe waits for a
    // writer, opening a device may act on it, and a huge file is not read into memory.
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) return errno == ENOENT ? Contents{} : failed(errno);
    if (!S_ISREG(info.st_mode)) return notAFile(info.st_mode);
    if (std::uint64_t(info.st_size) > maxBytes_) return tooLarge(std::uint64_t(info.st_size));

    const OpenFile file{::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return errno == ENOENT ? Contents{} : failed(errno);
    // Replaced between the look and the open: what was opened counts.
    Files::Status opened;
    try {
        opened = Files::statusOf(file.fd, path_);
    } catch (const Files::Failure& failure) {
        return ::failed(failure.errorNumber);
    }
    if (!S_ISREG(opened.info.st_mode)) return notAFile(opened.info.st_mode);
    std::string bytes(std::size_t(std::min<std::uint64_t>(std::uint64_t(opened.info.st_size), maxBytes_) + 1), '\0');
    std::size_t length = 0;
    while (length < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + length, bytes.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ::failed(errno);
        if (got == 0) break;
        length += std::size_t(got);
        // Growing while it is read: at most one byte more than the limit is asked for.
        if (length == bytes.size() && length <= maxBytes_) bytes.resize(std::size_t(std::min<std::uint64_t>(length * 2, maxBytes_ + 1)));
    }
    if (length > maxBytes_) return tooLarge(length);
    bytes.resize(length);
    Contents contents;
    contents.kind = Contents::Kind::file;
    contents.bytes = bytes;
    found = Known{opened.identity, changeTime(opened.info), std::move(bytes)};
    return contents;
}

GuardedFile::Contents GuardedFile::read(const std::function<bool(std::string_view)>& complete) {
    // Empty, or not whole where a whole file was known: perhaps another program's write caught
    // half-way. (A first read takes what it finds unless it is empty or its reader asks for a
    // complete file: that is where most damaged files are met, and where a look again would
    // hold every one of them up.)
    const bool wantsWhole = known_.has_value() || timing_.completeFirstRead;
    const auto halfWritten = [&](const Contents& contents) {
        if (contents.kind != Contents::Kind::file) return false;
        if (contents.bytes.empty()) return true;
        return wantsWhole && complete && !complete(contents.bytes);
    };
    std::optional<Known> found;
    Contents contents = readOnce(found);
    const auto start = std::chrono::steady_clock::now();
    const auto waited = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    bool unchanged = false;  // the last two looks saw the same file with the same bytes
    while (halfWritten(contents) && !(unchanged && quietFor(found->changed, timing_.quietSeconds)) &&
           waited() < timing_.patienceSeconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(timing_.lookAgainSeconds));
        std::optional<Known> again;
        Contents next = readOnce(again);
        unchanged = again && found && again->identity == found->identity && again->changed == found->changed &&
                    again->bytes == found->bytes;
        contents = std::move(next);
        found = std::move(again);
    }
    contents.stillChanging = halfWritten(contents) && !(unchanged && quietFor(found->changed, timing_.quietSeconds));
    known_ = std::move(found);
    return contents;
}

std::string GuardedFile::readBytes(const std::function<bool(std::string_view)>& complete) {
    Contents contents = read(complete);
    if (contents.stillChanging) throw BeingWritten(path_);
    switch (contents.kind) {
        case Contents::Kind::missing: Files::fail(ENOENT, "opening", path_);
        case Contents::Kind::notAFile: Files::fail(contents.mode == S_IFDIR ? EISDIR : ENODEV, "reading", path_);
        case Contents::Kind::tooLarge: Files::fail(EFBIG, "reading", path_);
        case Contents::Kind::failed: Files::fail(contents.error, "reading", path_);
        case Contents::Kind::file: break;
    }
    return std::move(contents.bytes);
}

bool GuardedFile::changed() const {
    try {
        const std::optional<Files::Status> now = Files::statusAt(path_);
        if (!known_) return now.has_value();
        if (!now || !(now->identity == known_->identity) || changeTime(now->info) != known_->changed) return true;
        // The status shows nothing: the bytes tell.
        return !Files::holds(path_, known_->bytes);
    } catch (const Files::Failure&) {
        return true;
    }
}

void GuardedFile::write(std::string_view bytes, mode_t newFileMode) {
    if (known_) {
        // A file the user made read-only keeps what it holds, also where this process could
        // replace it (a rename needs only the folder's permission, and root passes `access`).
        if (::access(path_.c_str(), W_OK) != 0) {
            if (errno != ENOENT) Files::fail(errno, "writing", path_);
        } else if (struct stat info {}; ::geteuid() == 0 && ::stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                                         (info.st_mode & 0222) == 0) {
            Files::fail(EACCES, "writing", path_);
        }
    }
    const Files::Status written =
        Files::writeAtomically(path_, bytes, known_ ? known_->identity : Files::FileIdentity::absent(),
                               known_ ? std::optional<std::string_view>(known_->bytes) : std::nullopt, newFileMode);
    known_ = Known{written.identity, changeTime(written.info), std::string(bytes)};
}

std::optional<fs::path> GuardedFile::find(const std::vector<fs::path>& folders) const {
    if (!known_) return std::nullopt;
    std::size_t looked = 0;
    for (const fs::path& folder : folders)
        if (std::optional<fs::path> found = findIn(folder, known_->identity, 0, looked)) return found;
    return std::nullopt;
}
