#include "set/SetLibrary.h"

#include "set/SetFile.h"

#include "platform/Files.h"
#include "platform/GuardedFile.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "config/AppConfig.h"
#include "config/Uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace SetLibrary {

namespace {

[[noreturn]] void failWith(int error, const std::string& what, const std::string& path) {
    Files::Failure::Case c = Files::Failure::Case::io;
    if (error == EEXIST || error == ENOTEMPTY) c = Files::Failure::Case::exists;
    else if (error == ENOENT || error == ENOTDIR) c = Files::Failure::Case::notFound;
    else if (error == EACCES || error == EPERM || error == EROFS) c = Files::Failure::Case::permission;
    throw Files::Failure(c, error, what + " " + path + ": " + std::strerror(error));
}

bool existsAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool isDirectoryAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

using Directory = std::unique_ptr<DIR, int (*)(DIR*)>;

// A visible entry of a directory, with its type as the directory gives it (DT_UNKNOWN where
// the file system does not say).
struct DirectoryEntry {
    std::string name;
    unsigned char type;
};

// The visible entries of the open `directory` at `path`, in the order it gives them.
std::vector<DirectoryEntry> visibleEntries(DIR* directory, const std::string& path) {
    std::vector<DirectoryEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry) {
            if (errno != 0) failWith(errno, "Cannot list", path);
            break;
        }
        if (entry->d_name[0] == '\0' || entry->d_name[0] == '.') continue;
        entries.push_back({entry->d_name, entry->d_type});
    }
    return entries;
}

// The visible names in `folder` in the order the directory gives them.
std::vector<std::string> visibleNames(const std::string& folder) {
    const Directory directory(::opendir(folder.c_str()), &::closedir);
    if (!directory) failWith(errno, "Cannot list", folder);
    std::vector<std::string> names;
    for (DirectoryEntry& entry : visibleEntries(directory.get(), folder)) names.push_back(std::move(entry.name));
    return names;
}

// The trimmed name, or Failure(invalidName) carrying `name` as passed.
std::string validated(std::string_view name) {
    std::string trimmed = Text::trimmedWhitespace(name);
    if (trimmed.empty() || trimmed.front() == '.' || trimmed.find_first_of("/:") != std::string::npos ||
        trimmed.find('\0') != std::string::npos) {
        throw Failure(Failure::Case::invalidName, std::string(name));
    }
    return trimmed;
}

std::string numbered(const std::string& base, int number) {
    return number == 1 ? base : base + " " + std::to_string(number);
}

// The first of `base`, "base 2", "base 3" … (with `suffix` appended) free in `folder`.
FileUrl firstFree(const FileUrl& folder, const std::string& base, const std::string& suffix, bool isDirectory) {
    for (int number = 1;; ++number) {
        const FileUrl candidate = folder.appending(numbered(base, number) + suffix, isDirectory);
        if (!existsAt(candidate.path())) return candidate;
    }
}

}  // namespace

bool isSetFile(const FileUrl& url) { return Text::lowercasedAscii(url.pathExtension()) == fileExtension; }

Failure::Failure(Case c, std::string name)
    : std::runtime_error(c == Case::invalidName ? "\u201C" + name + "\u201D can't be used as a name."
                                                : std::string("A group can't go inside itself.")),
      failureCase(c),
      name(std::move(name)) {}

std::string Item::name() const {
    std::string last = url.lastPathComponent();
    if (isGroup()) return last;
    const std::string extension = url.pathExtension();
    if (!extension.empty()) last.resize(last.size() - extension.size() - 1);
    return last;
}

FileUrl setsFolder() {
    const std::filesystem::path folder = Folders::music() / AppConfig::current().library.folderName;
    return FileUrl::fromPath(folder.string(), true);
}

// One listing: the tree walked through directory descriptors, each set file looked at with one
// status call and opened only when the cache has not seen it unchanged.
struct Lister {
    ListingCache* cache = nullptr;  // none: every set file is read
    std::unordered_map<std::string, ListingCache::Entry> seen;
    long long settledBefore = 0;  // files changed before this (ns since the epoch) are kept

    explicit Lister(ListingCache* listingCache) : cache(listingCache) {
        if (!cache) return;
        const timespec now = cache->now_ ? cache->now_() : realNow();
        settledBefore = nanoseconds(now.tv_sec, now.tv_nsec) - ListingCache::settleNanoseconds;
    }

    static timespec realNow() {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }
    static long long nanoseconds(long long seconds, long long nanos) { return seconds * 1'000'000'000 + nanos; }
    static ListingCache::Identity identityOf(const struct stat& info) {
        return {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                static_cast<long long>(info.st_mtim.tv_nsec), static_cast<long long>(info.st_ctim.tv_sec),
                static_cast<long long>(info.st_ctim.tv_nsec)};
    }

    // After a whole listing: the cache holds the files it saw, and only those.
    void keepSeen() { cache->entries_ = std::move(seen); }

    // The listing of the directory open at `descriptor` (taken over), whose URL is `folder`
    // and path `path`.
    std::vector<Item> list(const FileUrl& folder, int descriptor, const std::string& path) {
        const Directory directory(descriptor < 0 ? nullptr : ::fdopendir(descriptor), &::closedir);
        if (!directory) {
            const int error = errno;
            if (descriptor >= 0) ::close(descriptor);
            failWith(error, "Cannot list", path);
        }
        std::vector<DirectoryEntry> entries = visibleEntries(directory.get(), path);

        const int at = ::dirfd(directory.get());
        const std::string prefix = path == "/" ? path : path + "/";
        // Each item with its name, worked out once for the sort.
        std::vector<std::pair<std::string, Item>> groups;
        std::vector<std::pair<std::string, Item>> sets;
        for (DirectoryEntry& entry : entries) {
            const std::string entryPath = prefix + entry.name;
            // The entry itself, not what a link points to: a linked folder is not entered (a
            // link back up the tree would never end), and a link that leads nowhere is listed
            // like any file. The directory says what each entry is, unless its file system
            // does not tell.
            if (entry.type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(at, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) continue;  // removed since the folder was read
                    failWith(errno, "Cannot read", entryPath);
                }
                entry.type = static_cast<unsigned char>(IFTODT(info.st_mode));
            }
            if (entry.type == DT_DIR) {
                const int child = ::openat(at, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (child < 0 && errno == ENOENT) continue;
                FileUrl group = folder.appending(entry.name, true);
                std::vector<Item> children = list(group, child, entryPath);
                Item item{std::move(group), std::move(children), std::nullopt};
                std::string name = item.name();
                groups.emplace_back(std::move(name), std::move(item));
                continue;
            }
            FileUrl set = folder.appending(entry.name);
            if (!isSetFile(set)) continue;
            std::optional<std::optional<FileUrl>> link = followedFolder(at, entry, entryPath);
            if (!link) continue;
            Item item{std::move(set), std::nullopt, std::move(*link)};
            std::string name = item.name();
            sets.emplace_back(std::move(name), std::move(item));
        }
        const auto byName = [](const auto& a, const auto& b) { return Text::localizedStandardCompare(a.first, b.first) < 0; };
        std::stable_sort(groups.begin(), groups.end(), byName);
        std::stable_sort(sets.begin(), sets.end(), byName);
        std::vector<Item> items;
        items.reserve(groups.size() + sets.size());
        for (auto& group : groups) items.push_back(std::move(group.second));
        for (auto& set : sets) items.push_back(std::move(set.second));
        return items;
    }

    // The followed folder of the set file `entry` in the directory `at`, read from its
    // "folder" key alone: absent when the file cannot be read or decoded or has no folder link.
    // None when the entry is gone (it is then not listed); fails when the entry cannot be
    // looked at.
    std::optional<std::optional<FileUrl>> followedFolder(int at, const DirectoryEntry& entry, const std::string& path) {
        const char* name = entry.name.c_str();
        constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        // A regular file the cache does not know is opened at once (not through a link that
        // took its place, without blocking) and checked once open; anything else is looked
        // at first.
        if (entry.type == DT_REG && !(cache && cache->entries_.contains(path))) {
            const int descriptor = ::openat(at, name, flags | O_NOFOLLOW);
            if (descriptor >= 0) return std::make_optional(read(descriptor, path));
            if (errno == ENOENT) return std::nullopt;  // removed since the folder was read
        }
        struct stat info {};
        if (::fstatat(at, name, &info, 0) != 0) {
            // What the entry itself is decides: a link that leads nowhere is listed, an entry
            // removed since the folder was read is not.
            struct stat own {};
            if (::fstatat(at, name, &own, AT_SYMLINK_NOFOLLOW) == 0) return std::optional<FileUrl>{};
            if (errno == ENOENT) return std::nullopt;
            failWith(errno, "Cannot read", path);
        }
        // Only regular files are read: a FIFO would block the listing and a device never end.
        if (!S_ISREG(info.st_mode)) return std::optional<FileUrl>{};
        if (cache) {
            const auto known = cache->entries_.find(path);
            if (known != cache->entries_.end() && known->second.identity == identityOf(info)) {
                std::optional<FileUrl> folder = known->second.folder;
                seen.insert(cache->entries_.extract(known));
                return folder;
            }
        }
        const int descriptor = ::openat(at, name, flags);
        if (descriptor < 0) return std::optional<FileUrl>{};
        return std::make_optional(read(descriptor, path));
    }

    // The followed folder of the set file open at `descriptor` (closed here), kept in the cache
    // under `path` once it has settled. Checked again once open: the entry may have been
    // replaced since it was looked at.
    std::optional<FileUrl> read(int descriptor, const std::string& path) {
        const struct Closing {
            int fd;
            ~Closing() { ::close(fd); }
        } closing{descriptor};
        struct stat opened {};
        if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) return std::nullopt;
        std::string bytes(static_cast<std::size_t>(std::max<off_t>(opened.st_size, 0)) + 1, '\0');
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) bytes.resize(bytes.size() * 2);
            const ssize_t n = ::read(descriptor, bytes.data() + used, bytes.size() - used);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
        }
        bytes.resize(used);
        std::optional<FileUrl> folder;
        try {
            if (std::optional<SetFolder> link = JsonCoding::optional<SetFolder>(JsonCoding::parse(bytes), "folder"))
                folder = link->url;
        } catch (const std::exception&) {
        }
        if (cache && nanoseconds(opened.st_ctim.tv_sec, opened.st_ctim.tv_nsec) < settledBefore)
            seen.insert_or_assign(path, ListingCache::Entry{identityOf(opened), folder});
        return folder;
    }
};

ListingCache::ListingCache(std::function<timespec()> now) : now_(std::move(now)) {}

std::vector<Item> items(const FileUrl& folder) {
    Lister lister(nullptr);
    const std::string path = folder.path();
    return lister.list(folder, ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
}

std::vector<Item> items(const FileUrl& folder, ListingCache& cache) {
    Lister lister(&cache);
    const std::string path = folder.path();
    std::vector<Item> listed = lister.list(folder, ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
    lister.keepSeen();
    return listed;
}

FileUrl createGroup(std::string_view name, const FileUrl& folder) {
    const std::string base = validated(name);
    for (int number = 1;; ++number) {
        const FileUrl candidate = folder.appending(numbered(base, number), true);
        if (existsAt(candidate.path())) continue;
        if (::mkdir(candidate.path().c_str(), 0777) == 0) return candidate;
        // Taken between the look and the creation: try the next number.
        if (errno != EEXIST) failWith(errno, "Cannot create the folder", candidate.path());
    }
}

FileUrl newSetURL(std::string_view name, const FileUrl& folder) {
    return firstFree(folder, validated(name), "." + std::string(fileExtension), false);
}

FileUrl createSet(std::string_view name, std::string_view contents, const FileUrl& folder) {
    const FileUrl set = newSetURL(name, folder);
    Files::createExclusive(set.path(), contents);
    return set;
}

FileUrl createSet(const FileUrl& followedFolder, const FileUrl& folder) {
    SetFile file;
    file.folder = SetFolder{followedFolder, {}, false};
    const std::string contents = file.encoded();
    return createSet(followedFolder.lastPathComponent(), contents, folder);
}

FileUrl move(const FileUrl& item, const FileUrl& group) {
    const FileUrl from = item.standardized();
    const FileUrl into = group.standardized();
    if (from.deletingLastPathComponent().standardizedPath() == into.standardizedPath()) return from;
    const std::vector<std::string> itemParts = pathComponents(from.standardizedPath());
    const std::vector<std::string> groupParts = pathComponents(into.standardizedPath());
    if (groupParts.size() >= itemParts.size() && std::equal(itemParts.begin(), itemParts.end(), groupParts.begin())) {
        throw Failure(Failure::Case::groupIntoItself);
    }
    std::string base = from.lastPathComponent();
    std::string suffix;
    if (isSetFile(from)) {
        suffix = "." + from.pathExtension();
        base.resize(base.size() - suffix.size());
    }
    base = validated(base);
    const bool isDirectory = isDirectoryAt(from.path());
    const FileUrl target = firstFree(into, base, suffix, isDirectory);
    Files::renameNoReplace(from.path(), target.path());
    return target;
}

std::vector<std::pair<FileUrl, FileUrl>> ungroup(const FileUrl& group) {
    const FileUrl parent = group.standardized().deletingLastPathComponent();
    std::vector<std::pair<FileUrl, FileUrl>> moved;
    for (const std::string& name : visibleNames(group.path())) {
        const FileUrl entry = group.appending(name, isDirectoryAt(group.appending(name).path()));
        moved.emplace_back(entry, move(entry, parent));
    }
    Files::moveToTrash(group.path());
    return moved;
}

void addTracks(const std::vector<FileUrl>& files, const FileUrl& set, GuardedFile::Timing timing) {
    // Written only over the file read, with the bytes it held: one another program saved in
    // between is read again, and the tracks are added to it.
    timing.completeFirstRead = true;
    const auto whole = [](std::string_view bytes) {
        try {
            SetFile::decode(bytes);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        GuardedFile guarded(set.path(), SetFile::maxBytes, timing);
        SetFile file = SetFile::decode(guarded.readBytes(whole));
        for (const FileUrl& track : files) {
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = track;
            file.entries.push_back(std::move(entry));
        }
        if (file.folder) file.folder->include(files);
        try {
            guarded.write(file.encoded());
            return;
        } catch (const Files::Failure& failure) {
            if (!failure.changedMeanwhile() || attempt == attempts) throw;
        }
    }
}

FileUrl rename(const FileUrl& item, std::string_view name) {
    std::string target = validated(name);
    if (isSetFile(item)) target += "." + item.pathExtension();
    if (target == item.lastPathComponent()) return item;
    const FileUrl renamed = item.deletingLastPathComponent().appending(target, isDirectoryAt(item.path()));
    Files::renameNoReplace(item.path(), renamed.path());
    return renamed;
}

}  // namespace SetLibrary

std::size_t std::hash<SetLibrary::Item>::operator()(const SetLibrary::Item& item) const noexcept {
    std::size_t h = std::hash<FileUrl>{}(item.url);
    const auto mix = [&h](std::size_t value) { h ^= value + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    if (item.children) {
        mix(item.children->size() + 1);
        for (const SetLibrary::Item& child : *item.children) mix((*this)(child));
    }
    if (item.folder) mix(std::hash<FileUrl>{}(*item.folder));
    return h;
}
