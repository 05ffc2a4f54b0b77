#pragma once

#include "platform/GuardedFile.h"
#include "set/SetFile.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One open set's file on disk, handled beside the main thread for its set document: what other
// programs did to it is looked at (waiting out a file another program is writing, following one
// renamed or moved), the window's version is written over it only while it holds the very set
// that version was made from, and otherwise the window's version goes to a new set, beside the
// file where it can, else in the next place that can hold it; the other version stays as it is.
//
// The document hands in requests; they run one after another on a thread of the background
// pool, each with the state of the window at the moment it was made, and each outcome comes back
// on the main thread (`MainThread::post`) in order. The keeper outlives its document: a request
// made as the document closes still runs, and `finishAll` waits for it at the end of the run.
// A folder that stops answering (a network mount that hangs) holds its keeper's thread for as
// long as it does: at the end of the run, what the close requests held up that way were to keep
// is written elsewhere instead (`rescueUnfinished`).
//
// The window's version is "made from" a set (`base`): the one it last read, wrote or took in.
// The keeper moves it itself when it writes; a takeover of another version is the document's
// decision, told with the next request (`Request::base`, counted by `generation`).
class SetFileKeeper : public std::enable_shared_from_this<SetFileKeeper> {
public:
    // Why the window's version went to a new set instead of over the file.
    enum class Beside {
        changed,     // another version is there (or is being written there)
        deleted,     // nothing is there, and the file known was not found elsewhere
        unreadable,  // what is there is no set
        notSaved,    // the file could not be written (read-only, its folder gone or full)
    };
    // Where a new set went.
    enum class Place {
        beside,      // the set's own folder
        sets,        // a folder of `Setup::lookIn` (the sets folder)
        kept,        // `Setup::keptFolder`
        lastResort,  // `Setup::lastResort`, at the end of the run only
    };

    struct Outcome;
    struct Setup {
        // Besides the set's own folder, where a set renamed or moved by another program is looked
        // for, at any depth, and where a new set goes when its own folder cannot hold it.
        std::vector<std::filesystem::path> lookIn;
        // The last place for a new set (made when needed): a folder of the user's data folder.
        std::filesystem::path keptFolder;
        // At the end of the run only, where a change goes that no place above can hold (the
        // disk of the sets and of the data folder full), rather than nowhere: a folder on
        // another file system (the per-user runtime folder), made when needed.
        std::filesystem::path lastResort;
        // What a request of the end of the run did with a change it could not write over its
        // file: kept as a new set (`Outcome::Kind::kept`), or kept nowhere (`notKept`,
        // `failed`); for the next start to say, as nothing shows it now. Any thread; unset:
        // standard error only.
        std::function<void(const Outcome&)> ended;
        // The name of a new set, "%1 (edited here)" in the user's language, %1 the set's name.
        std::string editedName = "%1 (edited here)";
        // Writes a new set at the file's path (tests put failing writers here); unset:
        // `GuardedFile::write`, which writes only where nothing is.
        std::function<void(GuardedFile& file, std::string_view bytes)> writeNew;
    };

    struct Request {
        enum class Kind {
            look,    // what other programs did; a version of the window's is kept beside another
            save,    // the same, then the window's version written over the set it was made from
            close,   // a save whose version is never dropped: one that cannot be written goes to
                     // a new set as when another version is there
            saveAs,  // the window's version written at `target`, which the keeper goes on with
        };
        Kind kind = Kind::look;
        SetFile base;                    // the set the window's version was made from, as the document knows it
        std::uint64_t generation = 0;    // the keeper's generation the document had heard of
        std::optional<SetFile> ours;     // the window's version, when it differs from `base`
        std::filesystem::path target;    // saveAs
        bool replaces = false;           // saveAs: what is at `target` is replaced (the user chose
                                         // to); else it is written only where nothing is
        // close: the run ends with it, so nothing will show its outcome: a change that cannot
        // be written goes to `Setup::lastResort` when no other place holds it, and what
        // happened goes to `Setup::ended`.
        bool ending = false;
        // close: the set's file as the document knows it, for a change written elsewhere by
        // `rescueUnfinished` when the keeper never gets to the request.
        std::filesystem::path file;
    };

    struct Outcome {
        enum class Kind {
            same,          // the file holds the set the window was made from; nothing written
            written,       // `ours` was written (at the file, or at the target of a save-as)
            theirs,        // another version is there, nothing was pending: `theirs`
            gone,          // deleted, or moved where it was not found; nothing was pending
            noSet,         // what is there is no set (`contents`); nothing was pending
            beingWritten,  // another program is still writing the file; nothing was decided
            kept,          // `ours` went to the new set `path`, for `why`, into `place`
            notKept,       // `ours` needed a new set and none could be written (`failure`):
                           // nothing was written, the file stays as it is
            failed,        // `ours` could not be written (`failure`); the file is as it was
        };
        Kind kind = Kind::same;
        std::uint64_t generation = 0;                // the keeper's generation after the request
        std::uint64_t moves = 0;                     // the `moved` calls it had taken in by then
        // Where the keeper's file now lies, when the request moved it (followed a rename by
        // another program, kept a new set, saved as).
        std::optional<std::filesystem::path> movedTo;
        bool followed = false;                       // movedTo came from a rename by another program
        std::optional<SetFile> theirs;               // theirs
        std::optional<SetFile> ours;                 // written, kept: what was written
        GuardedFile::Contents contents;              // noSet, and kept or notKept for `unreadable`
        Beside why = Beside::changed;                // kept, notKept
        Place place = Place::beside;                 // kept
        std::filesystem::path original;              // kept, notKept: the set's file it was about
        int error = 0;                               // failed, notKept: the errno (0: none)
        std::string failure;                         // failed, notKept: what failed, in English
    };

    // For the file `file` already read (its file known holds `known`).
    static std::shared_ptr<SetFileKeeper> make(GuardedFile file, SetFile known, Setup setup);
    ~SetFileKeeper();
    SetFileKeeper(const SetFileKeeper&) = delete;
    SetFileKeeper& operator=(const SetFileKeeper&) = delete;

    // Any thread: queues `request`; `done` runs on the main thread with its outcome, after the
    // outcomes of every request queued before.
    void run(Request request, std::function<void(Outcome)> done);
    // Any thread: from the next request on, the file lies at `path` (the set library moved it).
    void moved(std::filesystem::path path);

    // Any thread: runs `done` on the main thread once every request queued before has run.
    void whenIdle(std::function<void()> done);

    // The set in `bytes` as a document takes it (a stored tempo that is not a finite positive
    // number opens as automatic); none when they are no set file of this version, with the
    // reason in `why`.
    static std::optional<SetFile> decoded(std::string_view bytes, std::string* why = nullptr);

    // Waits until every request queued so far, of every keeper, has run, at most `seconds`:
    // the end of the run, whose last saves must reach the disk. True when they have. Work of
    // `runFileWork` counts too.
    static bool finishAll(double seconds);
    // How long the end of the run, and a quit's or a switch's save of a set, wait for a set's
    // folder to answer before they give it up as one that does not (a network mount that
    // hangs): a set is small, and a disk that sleeps has woken by then.
    static constexpr double answerSeconds = 3;
    // The end of the run, once `finishAll` gave up: the change of every close request that
    // has not run, or not finished (its keeper held by a folder that does not answer), is
    // written on a thread of its own as a new set in the kept folder, else in the last resort,
    // never in the set's own folder; each outcome goes to the request's `Setup::ended` and to
    // standard error, its reason ETIMEDOUT. Waits at most `seconds`; true when all were
    // written somewhere. A keeper that wakes later does not run them again.
    static bool rescueUnfinished(double seconds);
    // Any thread: runs `work` (a write to a set file that has no keeper, such as tracks added
    // to a set that is not open) on the background pool as file work that `finishAll` waits
    // for, then `done` on the main thread with what it threw (null when nothing).
    static void runFileWork(std::function<void()> work, std::function<void(std::exception_ptr failure)> done);

    // The new set's name for the set `stem` in a folder whose names are at most `longest`
    // bytes: `pattern` with %1 the stem, " n" from the second number on, then `extension`; the
    // stem is shortened (never inside a character) as far as the name needs. None when even
    // an empty stem does not fit.
    static std::optional<std::string> newSetName(std::string_view pattern, std::string_view stem, int number,
                                                 std::string_view extension, std::size_t longest);

private:
    struct Closing;
    struct Job {
        std::optional<Request> request;
        std::optional<std::filesystem::path> moved;
        std::function<void(Outcome)> done;
        std::function<void()> idle;
        std::shared_ptr<Closing> closing;  // a close request's change, for `rescueUnfinished`
    };
    // A new set written (`newSet`).
    struct NewSet {
        GuardedFile file;
        std::filesystem::path path;
        Place place = Place::beside;
    };
    // What the path holds, against the file known.
    struct Look {
        enum class Kind { set, gone, noSet, beingWritten } kind = Kind::set;
        SetFile set;
        GuardedFile::Contents contents;
    };

    SetFileKeeper(GuardedFile file, SetFile known, Setup setup);
    void enqueue(Job job);
    void drain();
    Outcome handle(const Request& request);
    Look look(Outcome& outcome);
    Outcome keepBeside(const SetFile& ours, Beside why, bool ending, Outcome outcome);
    // Writes `bytes` as a new set named after `original` in the first of `places` that can
    // hold it; none when none could, the first failure of a place in `failure`.
    static std::optional<NewSet> newSet(const Setup& setup, const std::filesystem::path& original,
                                        const std::vector<std::pair<std::filesystem::path, Place>>& places,
                                        std::string_view bytes, std::optional<std::pair<int, std::string>>& failure);
    // Writes a close request's change that its keeper did not get to (`rescueUnfinished`).
    static void rescue(const Closing& closing);
    Outcome saveAs(const SetFile& ours, const std::filesystem::path& target, bool replaces, Outcome outcome);
    // `file_` now holds the window's version `ours`, which the window is made from.
    void wrote(const SetFile& ours);
    std::vector<std::filesystem::path> searchFolders() const;
    static void tell(const Request& request, const Outcome& outcome);
    void tellEnded(const Request& request, const Outcome& outcome) const;

    Setup setup_;
    // The worker's state, touched only by the request running.
    std::filesystem::path path_;
    GuardedFile file_;
    std::optional<SetFile> known_;  // the set the file known holds; none when it holds none
    SetFile base_;
    std::uint64_t generation_ = 0;
    std::uint64_t moves_ = 0;
    bool searched_ = false;  // the path is empty and the file known was looked for in vain

    std::mutex mutex_;
    std::deque<Job> jobs_;
    bool draining_ = false;
};
