#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// File operations that never leave a user's file half-written or silently replaced.
// Every failure throws `Files::Failure` with the errno behind it.
namespace Files {

class Failure : public std::runtime_error {
public:
    enum class Case { exists, notFound, permission, io };
    Failure(Case c, int errorNumber, const std::string& message)
        : std::runtime_error(message), failureCase(c), errorNumber(errorNumber) {}
    Case failureCase;
    int errorNumber;  // errno of the failing call; 0 when none
    // A replacement refused because the target was another file, or held other bytes, than
    // the one expected (`writeAtomically`): read it again, then write.
    bool changedMeanwhile() const { return failureCase == Case::io && errorNumber == 0; }
};

// Throws the Failure for `error` (an errno value): "<what> <path>: <reason>".
[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& path);

// Which file a caller read and how it was then, so that a replacement can refuse to overwrite
// a file that was swapped or changed in between. Device and inode alone name a file only while
// it exists: some file systems (ext4) give a freed inode's number to the next new file at
// once. So the identity holds what a new file cannot share with the one read: when it was made
// (its birth time, where the file system keeps one) and its generation (a number the file
// system draws for each new inode, where it gives it), and what a change in place alters: the
// length and the time of the last change of content, to the nanosecond. None of these changes
// when the file is renamed. `absent()` stands for no file at all: a caller that found none
// refuses to overwrite one that appeared in between.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t born = 0;                   // nanoseconds since 1970; 0 where not kept
    std::optional<std::uint32_t> generation;  // where the file system gives it (ext4, btrfs)
    std::int64_t modified = 0;               // nanoseconds since 1970
    // Of the open file `fd`; throws Failure.
    static FileIdentity of(int fd, const std::filesystem::path& path);
    static constexpr FileIdentity absent() { return {}; }
    bool isAbsent() const { return device == 0 && inode == 0; }
    bool operator==(const FileIdentity&) const = default;
};

// A file's status and its identity, read together.
struct Status {
    struct stat info {};
    FileIdentity identity;
};

// Of the open file `fd`; throws Failure.
Status statusOf(int fd, const std::filesystem::path& path);
// Of the file `path` names (the links at its end followed, unless `followLinks` is false), as
// far as this user may open it (a file it may not read has no generation); none when nothing
// is there. Never waits on what is there (a named pipe). Throws Failure.
std::optional<Status> statusAt(const std::filesystem::path& path, bool followLinks = true);

// The file that `path` names once the symbolic links at its end are followed (not those of the
// folders on its way), whether that file exists or not; `path` itself when it is no link. A
// link that cannot be read, or a loop, is a Failure: renaming over it would replace the link.
std::filesystem::path linkTarget(std::filesystem::path path);

// Replaces `target` with `bytes` as one step: the bytes go to a temporary file in the same
// folder, are flushed to disk and renamed over the target, then the folder is flushed. An
// existing target keeps its permission bits and, where the process may set it, its owner. When `target` is a symbolic link, the file it finally
// names is replaced and the link stays; a link that cannot be read is a Failure, never
// replaced by a plain file. With `expected`, the target must still be that file at that
// length (or, for `FileIdentity::absent()`, still not exist), and with `expectedBytes` still
// hold exactly those bytes, checked before writing and
// again as it is replaced (Failure io with errno 0 otherwise): where the file system can
// exchange two names in one step (renameat2), the two are exchanged and what came out is
// looked at, so a file another program renamed in at the last moment, or a change written into
// the file in place before the exchange, is put back; and a file that appeared where none was
// is never replaced. Where the file system refuses the exchange (FUSE mounts, some network
// file systems) the last check is just before a plain rename, and what another program puts
// there in between is lost. A change written in place into the old file after the exchange is
// lost on every file system. The bytes tell a change in place that the identity cannot (one of
// the same length within one tick of a coarse clock).
// On any failure the temporary file is removed and the old target is left as it was. Returns
// the status of the file written, read from the file itself after the rename: a file another
// program renamed to the target right after is never taken for it. A new target gets
// `newFileMode` minus the umask.
Status writeAtomically(const std::filesystem::path& target, std::string_view bytes,
                       const std::optional<FileIdentity>& expected = std::nullopt,
                       std::optional<std::string_view> expectedBytes = std::nullopt, mode_t newFileMode = 0644);

// Whether `path` (the links at its end followed, unless `followLinks` is false) is a regular
// file that holds exactly `bytes`; false when it cannot be read. Never waits on what is there.
bool holds(const std::filesystem::path& path, std::string_view bytes, bool followLinks = true);

// Removes the hidden temporary files that `writeAtomically`, `createExclusive` or a
// `Replacement` left beside `target` (the file a link names) when their process ended half-way:
// exactly the names they make, regular files of this user that no writer holds (a writer holds
// its temporary file locked from its creation until it is renamed or removed). Returns how
// many such files a live writer holds, which stay. Failures are let be.
std::size_t removeAbandonedTemporaries(const std::filesystem::path& target);
// The same for every target in `folder` whose name ends with `suffix` (".rvm": the set files
// there, also one whose first write never completed), and in its subfolders, hidden ones and
// links aside, at most `depth` levels down. Failures are let be.
void removeAbandonedTemporariesIn(const std::filesystem::path& folder, std::string_view suffix, int depth = 8);

// Whether `name` (a file's name, without its folder) is one of the hidden temporary files that
// `writeAtomically`, `createExclusive` or a `Replacement` make for a target in the same folder:
// a write under way, never a file of its own.
bool isTemporaryName(std::string_view name);

// A hidden temporary file beside `target` for content that other code writes by path (an
// encoder that opens the file itself), named with the target's extension at its end. Nothing at
// `target` changes before commit(), which flushes the temporary file to disk, gives it the
// permission bits of the file it replaces (0644 minus the umask for a new one) and renames it
// over `target` (the file a symbolic link points to, like writeAtomically), then flushes the
// folder. Without a successful commit the destructor removes the temporary file and nothing
// else. The file is held locked while the object lives, so `removeAbandonedTemporaries` tells
// it from one whose process died. Throws Failure.
class Replacement {
public:
    explicit Replacement(const std::filesystem::path& target);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Where the new content goes; the file exists, empty, from construction on.
    const std::filesystem::path& path() const { return path_; }
    // Puts the temporary file in the target's place. Once only; after it path() is gone.
    void commit();

    // Removes the temporary file of every Replacement of this process that is neither
    // committed nor destroyed yet, for the process's end when what writes them will not finish
    // in time; their commits then fail. Any thread.
    static void removeUnfinished();

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    int fd_ = -1;  // the temporary file, open and locked
    bool committed_ = false;
};

// Renames `from` to `to` unless something exists at `to` (Failure(exists)); never replaces.
// Works for files and folders; on file systems without an atomic no-replace rename, files
// are linked and unlinked and folders are checked before the rename.
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `target` holding `bytes`, never replacing anything: Failure(exists) when the path
// is taken, also when it is taken while writing. The file appears only when complete.
void createExclusive(const std::filesystem::path& target, std::string_view bytes);

// Moves a file or folder to the user's trash (the freedesktop.org trash: the home trash in
// $XDG_DATA_HOME/Trash, or the trash at the top of the item's own file system when it lies
// on another one) and writes its information entry (original path, deletion date). A clash
// with an earlier trashed name gets a number appended. Returns where the item now lies.
std::filesystem::path moveToTrash(const std::filesystem::path& item);

// The whole file.
std::string readAll(const std::filesystem::path& file);

}  // namespace Files
