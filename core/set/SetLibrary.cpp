#include "set/SetLibrary.h"

#include "set/SetFile.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "config/AppConfig.h"
#include "config/Uuid.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace SetLibrary {

namespace {

[[noreturn]] void failWith(int error, const std::string& what, const std::string& path) {
    Files::Failure::Case c = Files::Failure::Case::io;
    if (error == EEXIST || error == ENOTEMPTY) c = Files::Failure::Case::exists;
    else if (error == ENOENT || error == ENOTDIR) c = Files::Failure::Case::notFound;
    else if (error == EACCES || error == EPERM || error == EROFS) c = Files::Failure::Case::permission;
    throw Files::Failure(c, error, what + " " + path + ": " + std::strerror(error));
}

std::string lowercasedAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return text;
}

bool isSetFile(const FileUrl& url) {
    return lowercasedAscii(url.pathExtension()) == fileExtension;
}

bool existsAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool isDirectoryAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The visible names in `folder` in the order the directory gives them.
std::vector<std::string> visibleNames(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
    if (!directory) failWith(errno, "Cannot list", folder);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0) failWith(errno, "Cannot list", folder);
            break;
        }
        const std::string name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;
        names.push_back(name);
    }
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

Json header(const FileUrl& set) {
    return JsonCoding::parse(Files::readAll(set.path()));
}

// The followed folder of a set file, read from its "folder" key alone; nullopt when the file
// cannot be read or decoded or has no folder link.
std::optional<FileUrl> followedFolder(const FileUrl& set) {
    // Only regular files are read: a FIFO would block the listing and a device never end.
    struct stat info {};
    if (::stat(set.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    try {
        std::optional<SetFolder> link = JsonCoding::optional<SetFolder>(header(set), "folder");
        if (link) return link->url;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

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

std::vector<Item> items(const FileUrl& folder) {
    std::vector<Item> groups;
    std::vector<Item> sets;
    for (const std::string& name : visibleNames(folder.path())) {
        const std::string path = folder.appending(name).path();
        // The entry itself, not what a link points to: a linked folder is not entered (a
        // link back up the tree would never end), and a link that leads nowhere is listed
        // like any file.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) continue;  // removed since the folder was read
            failWith(errno, "Cannot read", path);
        }
        if (S_ISDIR(info.st_mode)) {
            const FileUrl group = folder.appending(name, true);
            groups.push_back(Item{group, items(group), std::nullopt});
        } else {
            const FileUrl set = folder.appending(name);
            if (isSetFile(set)) sets.push_back(Item{set, std::nullopt, followedFolder(set)});
        }
    }
    const auto byName = [](const Item& a, const Item& b) { return Text::localizedStandardCompare(a.name(), b.name()) < 0; };
    std::stable_sort(groups.begin(), groups.end(), byName);
    std::stable_sort(sets.begin(), sets.end(), byName);
    groups.insert(groups.end(), std::make_move_iterator(sets.begin()), std::make_move_iterator(sets.end()));
    return groups;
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

void addTracks(const std::vector<FileUrl>& files, const FileUrl& set) {
    SetFile file = SetFile::decode(Files::readAll(set.path()));
    for (const FileUrl& track : files) {
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = track;
        file.entries.push_back(std::move(entry));
    }
    if (file.folder) file.folder->include(files);
    Files::writeAtomically(set.path(), file.encoded());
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
