#pragma once

#include "config/FileUrl.h"
#include "platform/GuardedFile.h"

#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The sets folder: every set file and group (a sub-folder, to any depth) of the user, with
// the file operations on it. No state lives between calls (a caller listing again and again
// may hold a `ListingCache`); every operation works on the file system directly and may run
// on any thread (the library model calls them on its main thread, then lists the folder
// again).
//
// Failures are thrown: a `SetLibrary::Failure`, a `SetFile::Failure`, a `Files::Failure` from
// the file system, or a `JsonCoding::Failure` from the set file's JSON. No operation ever
// replaces an existing file or folder: names are found free, and a name taken meanwhile makes
// the step fail.
namespace SetLibrary {

// The extension of set files, recognised without regard to case.
inline constexpr std::string_view fileExtension = "rvm";

// Whether `url`'s path ends in the set file extension, in any case (ASCII only, the same in
// every language).
bool isSetFile(const FileUrl& url);

// A group or a set in a listing. Identified by `url`; equal when all fields are equal.
struct Item {
    FileUrl url;                                 // the group folder or the set file
    std::optional<std::vector<Item>> children;   // present exactly for a group
    std::optional<FileUrl> folder;               // for a set that follows a folder: that folder

    bool isGroup() const { return children.has_value(); }
    // A group's whole folder name; a set's file name without its extension.
    std::string name() const;

    bool operator==(const Item&) const = default;
};

class Failure : public std::runtime_error {
public:
    enum class Case { invalidName, groupIntoItself };
    Failure(Case c, std::string name = {});
    Case failureCase;
    std::string name;  // invalidName: the name exactly as passed
};

// The sets folder: the library folder name of the configuration inside the user's Music
// folder. Nothing is created here.
FileUrl setsFolder();

// What listings learnt of the set files they read: each file's followed folder, kept with the
// file's identity (device, inode, size, modification and change times to the nanosecond), so
// that a later listing opens only the files changed since. Held by the caller that lists the
// same folder again and again (the library model); holds the files of the latest listing only.
//
// Every write of a file moves its change time, so a changed file never keeps its identity,
// except when it is written twice within one tick of the file system's clock. A file whose
// change time is not at least `settle` older than the listing is therefore read afresh every
// time and not kept.
class ListingCache {
public:
    // `now` gives the wall-clock time the file system stamps files with; the real clock when
    // empty.
    explicit ListingCache(std::function<struct timespec()> now = {});

    static constexpr long long settleNanoseconds = 1'000'000'000;

private:
    friend struct Lister;
    struct Identity {
        unsigned long long device = 0, inode = 0;
        long long size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0, changedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };
    struct Entry {
        Identity identity;
        std::optional<FileUrl> folder;
    };
    std::function<struct timespec()> now_;
    std::unordered_map<std::string, Entry> entries_;  // by the file's path
};

// The groups of `folder` (each with its own listing), then its sets, each part in the natural
// order of names; hidden entries and other files are left out. A set file that cannot be
// read or decoded is listed without a folder; its version is not checked. Throws
// Files::Failure when the folder or a group inside cannot be listed.
std::vector<Item> items(const FileUrl& folder);
// The same listing, reading only the set files changed since `cache` last saw them.
std::vector<Item> items(const FileUrl& folder, ListingCache& cache);

// Creates the group `name` (trimmed and checked) in `folder`, numbered "name 2", "name 3" …
// when anything exists at the name. `folder` must exist. Returns the group's URL.
FileUrl createGroup(std::string_view name, const FileUrl& folder);

// The first of "name.rvm", "name 2.rvm", … in `folder` at which nothing exists; creates
// nothing.
FileUrl newSetURL(std::string_view name, const FileUrl& folder);

// Writes `contents` as a new set under the first free name; fails with
// Files::Failure(exists) rather than replace a file created there meanwhile.
FileUrl createSet(std::string_view name, std::string_view contents, const FileUrl& folder);

// Creates an empty set that follows `followedFolder`, named after it.
FileUrl createSet(const FileUrl& followedFolder, const FileUrl& folder);

// Moves a set or group into `group` (a group or the sets folder) under the first free name;
// returns the new URL. An item already in `group` stays where it is (its standardized URL is
// returned). Failure(groupIntoItself) when `group` is the item or lies inside it.
FileUrl move(const FileUrl& item, const FileUrl& group);

// Moves the group's visible contents up one level (numbered on clashes, as `move`), then
// moves the group to the Trash. Returns (old URL, new URL) for every moved entry in order.
// Moves done before a failure stay done.
std::vector<std::pair<FileUrl, FileUrl>> ungroup(const FileUrl& group);

// Appends one new entry per file to the set file at `set` and, for a set that follows a
// folder, takes the files back from its exclusions; the file is rewritten atomically, only
// over the file read (one another program saved in between is read again and added to), and
// is left as it was on any failure (SetFile::Failure for another version). A file another
// program is still writing in place is waited for as `timing` says, also at the first read
// (blocking: for a worker), and fails with GuardedFile::BeingWritten when it never got whole.
void addTracks(const std::vector<FileUrl>& files, const FileUrl& set, GuardedFile::Timing timing = {});

// Renames a set (keeping its extension as written) or a group in place. Returns the new URL,
// or `item` itself when the name does not change. A taken name fails with
// Files::Failure(exists); no number is added.
FileUrl rename(const FileUrl& item, std::string_view name);

}  // namespace SetLibrary

template <>
struct std::hash<SetLibrary::Item> {
    std::size_t operator()(const SetLibrary::Item& item) const noexcept;
};
