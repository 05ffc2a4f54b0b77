#pragma once

#include "platform/Files.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One file the user owns (a set, the settings, the secrets), read and written so that another
// program's version of it is never taken for this program's own, nor for nothing, nor written
// over. It remembers the file as last read or written here, the file known: which file it was
// (`Files::FileIdentity`), when it last changed in any way (its change time, which also moves
// when a program puts the old modification time back) and the bytes it held.
//
// Before a write, its user asks `changed()`: the path's status is compared with the file known
// and, where that shows nothing, its bytes, always (the files are small). A status cannot tell
// a change in place of the same length within one tick of the file system's clock (whole
// seconds on some file systems, attributes cached over a network), so the bytes decide. The
// write then replaces only that file with those bytes, checked up to the last moment
// (`Files::writeAtomically`); what is left is a program writing into the file in place at the
// very moment of the exchange.
//
// A file found empty, or (once a file is known, or at every read for a reader beside the main
// thread) not complete for its user, may be another program's write caught half-way (the file
// cut to nothing, then filled in place): it is looked at again after a short wait, for as long
// as it keeps changing or changed a moment ago, but at most `Timing::patienceSeconds`, before
// it counts as empty or unreadable.
//
// Not thread-safe: its user serialises the calls. Reads and writes block on the disk, and a
// read of a file that looks half-written waits up to the patience: users on the main thread
// call it from a worker.
class GuardedFile {
public:
    struct Timing {
        double lookAgainSeconds = 0.05;  // between two looks at a file that may be half-written
        double quietSeconds = 0.5;       // one changed less long ago may still be being written
        double patienceSeconds = 2;      // the longest a read waits for it
        // A read with no file known waits for bytes that are not complete too, not only for an
        // empty file: a damaged file then costs one more look (more while it changed a moment
        // ago), which a reader beside the main thread, or one that waits for it anyway, affords.
        bool completeFirstRead = false;
    };

    // A file that was not complete for its reader and that another program was still writing
    // when the patience ran out: being written, not damaged; read it again later.
    class BeingWritten : public std::runtime_error {
    public:
        explicit BeingWritten(const std::filesystem::path& path);
        std::filesystem::path path;
    };

    // What the path holds.
    struct Contents {
        enum class Kind { missing, file, notAFile, tooLarge, failed };
        Kind kind = Kind::missing;
        std::string bytes;       // file: what it holds
        mode_t mode = 0;         // notAFile: the type of what is there (S_IFMT bits)
        std::uint64_t size = 0;  // tooLarge: its length in bytes
        int error = 0;           // failed: the errno of the call that failed
        // file: not complete for its reader, and another program was still writing it when the
        // patience ran out: being written, not damaged; look again later.
        bool stillChanging = false;
    };

    // The file at `path` (a symbolic link is followed when read and written through), read only
    // up to `maxBytes`. Touches nothing: nothing is known until the first read or write.
    GuardedFile(std::filesystem::path path, std::uint64_t maxBytes);
    GuardedFile(std::filesystem::path path, std::uint64_t maxBytes, Timing timing);

    const std::filesystem::path& path() const { return path_; }
    // How later reads wait for a file that may be half-written (a worker can afford to wait
    // longer than the main thread).
    void setTiming(Timing timing) { timing_ = timing; }
    // The file now lies at `path` (renamed or moved): what is known of it stays.
    void moved(std::filesystem::path path) { path_ = std::move(path); }

    // Reads what the path holds now, never waiting on what is there (a named pipe, a device)
    // and never reading more than `maxBytes` + 1 bytes; a file that may be half-written is
    // looked at again as said above. `complete` tells whether bytes are whole for the caller
    // (they parse); without it, any bytes are. A file read becomes the file known; anything
    // else leaves none known.
    Contents read(const std::function<bool(std::string_view)>& complete = {});
    // The same for a caller that needs a file there: its bytes, else a `Files::Failure` with
    // ENOENT (nothing there), EISDIR or ENODEV (not a file), EFBIG (too large) or the errno
    // that failed, or `BeingWritten` (`Contents::stillChanging`).
    std::string readBytes(const std::function<bool(std::string_view)>& complete = {});

    // Whether the path may now hold another file, or other bytes, than the file known (with
    // none known: whether anything is there). What cannot be looked at counts as changed.
    bool changed() const;

    // Replaces the file known with `bytes` in one step (`Files::writeAtomically`; with none
    // known, writes only where nothing is), and they become the file known. A new file gets
    // `newFileMode` minus the umask. Throws `Files::Failure`: `io` with errno 0 when the path
    // holds another file or other bytes than the file known, checked up to the exchange (read
    // it again, then write); EACCES when the file known may not be written by this process,
    // also where the process could replace it all the same (root, or a writable folder): a
    // file made read-only keeps what it holds.
    void write(std::string_view bytes, mode_t newFileMode = 0644);

    // The bytes of the file known; none while none is known.
    const std::string* knownBytes() const { return known_ ? &known_->bytes : nullptr; }
    std::optional<Files::FileIdentity> knownIdentity() const;
    // Takes the file known for gone (its user moved it aside): the next write makes a new file.
    void forget() { known_.reset(); }

    // Where the file known lies now that its path holds it no more (renamed or moved on its
    // file system): the first regular file of the same identity in `folders` or below them,
    // hidden entries and links left out; none when there is none.
    std::optional<std::filesystem::path> find(const std::vector<std::filesystem::path>& folders) const;

private:
    struct Known {
        Files::FileIdentity identity;
        std::int64_t changed = 0;  // the change time, nanoseconds
        std::string bytes;
    };

    Contents readOnce(std::optional<Known>& found) const;

    std::filesystem::path path_;
    std::uint64_t maxBytes_;
    Timing timing_;
    std::optional<Known> known_;
};
