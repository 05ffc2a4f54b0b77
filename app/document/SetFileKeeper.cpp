/*
 * Looks at, saves and follows one set file on background threads, and never writes over a version
 * the window's set was not made from. Requests, moves and idle notices enter one queue, which a
 * single worker at a time drains, so the file state needs no lock of its own. A look or save
 * compares the file with the base version; if they differ, the window's version goes into a new
 * file in the first folder that takes it. Outcomes are posted to the main thread. A process-wide
 * count lets the end of the run wait, and closes still unfinished then can be rescued elsewhere.
 */
#include "app/document/SetFileKeeper.h"

#include "app/document/ForEachConcurrently.h"
#include "config/MainThread.h"
#include "platform/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Every keeper's requests not yet run, for the end of the run.
struct Unfinished {
    // Guards the count below and also the list of closings and their states, so taking one over
    // and starting it cannot both succeed.
    std::mutex mutex;
    std::condition_variable none;
    // A keeper counts once however many requests it has queued.
    std::int64_t draining = 0;  // keepers with requests to run, and other file work under way

    static Unfinished& shared() {
        static auto* made = new Unfinished;  // never destroyed: workers may end after main
        return *made;
    }
    void begin() {
        const std::lock_guard lock(mutex);
        ++draining;
    }
    void end() {
        {
            const std::lock_guard lock(mutex);
            --draining;
        }
        // Notified after the lock is released, so a woken waiter does not run straight into it.
        none.notify_all();
    }
};

std::string reasonOf(int error) { return std::error_code(error, std::generic_category()).message(); }

// The longest name a folder's file system takes, in bytes.
std::size_t longestName(const fs::path& folder) {
    // pathconf gives -1 both for a failure and for no limit; NAME_MAX stands in for either.
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? std::size_t(longest) : std::size_t(NAME_MAX);
}

// Compares the paths as text without asking the disk: a/b/../c equals a/c, but a link and its
// target count as two folders.
bool sameFolder(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// What the decoded set is, as the document takes it: a stored tempo that is not a finite
// positive number is automatic.
std::optional<SetFile> decodedSet(std::string_view bytes, std::string* why) {
    try {
        SetFile file = SetFile::decode(bytes);
        // Done at decoding, so that every look and the sets given out by decoded() hold the same
        // value for such a tempo; handle() compares whole sets.
        if (file.bpm && !(std::isfinite(*file.bpm) && *file.bpm > 0)) file.bpm.reset();
        return file;
    } catch (const std::exception& failure) {
        if (why) *why = failure.what();
        return std::nullopt;
    }
}

}  // namespace

// A close request's change, from the moment it is queued until its keeper has run it, for the
// end of the run to write elsewhere when the keeper never gets there.
struct SetFileKeeper::Closing {
    // Normally waiting, running, done. The end of the run may turn waiting or running into
    // rescued, and nothing leads out of that state.
    enum class State { waiting, running, done, rescued };
    State state = State::waiting;  // under Unfinished's mutex
    // A copy, because rescue() works from this struct alone while the keeper may be stuck in a
    // file call.
    Setup setup;                   // its keeper's
    fs::path file;
    SetFile ours;

    // Every one not done yet; under Unfinished's mutex.
    static std::vector<std::shared_ptr<Closing>>& all() {
        static auto* made = new std::vector<std::shared_ptr<Closing>>;  // never destroyed, as Unfinished
        return *made;
    }
    // Its keeper runs it now, unless the end of the run has taken it over.
    bool begin() {
        const std::lock_guard lock(Unfinished::shared().mutex);
        if (state == State::rescued) return false;
        state = State::running;
        return true;
    }
    void end(const std::shared_ptr<Closing>& self) {
        const std::lock_guard lock(Unfinished::shared().mutex);
        // A closing rescued while it was running stays rescued; only its entry in the list goes.
        if (state == State::running) state = State::done;
        std::erase(all(), self);
    }
};

// enqueue() uses shared_from_this(), so a keeper has to be owned by a shared_ptr from the start.
std::shared_ptr<SetFileKeeper> SetFileKeeper::make(GuardedFile file, SetFile known, Setup setup) {
    return std::shared_ptr<SetFileKeeper>(new SetFileKeeper(std::move(file), std::move(known), std::move(setup)));
}

// known_ is what the file was last seen to hold, base_ what the window's version was made from;
// both start out equal. The path is read before the file is moved from, and known copied before it
// is moved, which relies on the members being declared in this order.
SetFileKeeper::SetFileKeeper(GuardedFile file, SetFile known, Setup setup)
    : setup_(std::move(setup)), path_(file.path()), file_(std::move(file)), known_(known), base_(std::move(known)) {
    // Used for new copies only; saves to the set itself and save-as write through GuardedFile
    // directly.
    if (!setup_.writeNew) setup_.writeNew = [](GuardedFile& made, std::string_view bytes) { made.write(bytes); };
}

SetFileKeeper::~SetFileKeeper() = default;

std::optional<SetFile> SetFileKeeper::decoded(std::string_view bytes, std::string* why) { return decodedSet(bytes, why); }

void SetFileKeeper::run(Request request, std::function<void(Outcome)> done) {
    Job job;
    // Listed before it is queued, so the end of the run can find the version even if no worker
    // ever reaches it. The set is copied here because the request is moved into the job below.
    if (request.kind == Request::Kind::close && request.ours) {
        job.closing = std::make_shared<Closing>();
        job.closing->setup = setup_;
        job.closing->file = request.file;
        job.closing->ours = *request.ours;
        const std::lock_guard lock(Unfinished::shared().mutex);
        Closing::all().push_back(job.closing);
    }
    job.request = std::move(request);
    job.done = std::move(done);
    enqueue(std::move(job));
}

// Goes through the queue like a request: those queued earlier still use the old path, and only the
// worker changes it.
void SetFileKeeper::moved(fs::path path) {
    Job job;
    job.moved = std::move(path);
    enqueue(std::move(job));
}

// Posted once the jobs queued before it have been handled; jobs queued after it may still be
// waiting.
void SetFileKeeper::whenIdle(std::function<void()> done) {
    Job job;
    job.idle = std::move(done);
    enqueue(std::move(job));
}

void SetFileKeeper::enqueue(Job job) {
    {
        // The flag is set under the same lock in which drain() finds the queue empty and clears
        // it. A new job is thus either picked up by the current worker or starts another, and two
        // never run at once.
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (draining_) return;
        draining_ = true;
    }
    // Counted before the pool gets the work, so finishAll() cannot see zero while it waits for a
    // thread. The captured shared_ptr keeps the keeper alive until its queue is empty.
    Unfinished::shared().begin();
    backgroundPool().start([self = shared_from_this()] { self->drain(); });
}

void SetFileKeeper::drain() {
    for (;;) {
        Job job;
        {
            const std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                draining_ = false;
                break;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (job.moved) {
            path_ = *job.moved;
            file_.moved(path_);
            // A file missing at the new place is worth a new search, even if one had failed for
            // the old place.
            searched_ = false;
            ++moves_;
            continue;
        }
        if (!job.request) {
            if (job.idle) MainThread::post(std::move(job.idle));
            continue;
        }
        // Written elsewhere already by the end of the run, which gave this keeper up.
        if (job.closing && !job.closing->begin()) {
            // Only takes it off the list; the request is not handled, and its callback is not
            // called.
            job.closing->end(job.closing);
            continue;
        }
        Outcome outcome;
        // An exception must not leave the loop: draining_ would stay set, later jobs would find no
        // worker, and the count would never fall.
        try {
            outcome = handle(*job.request);
        } catch (const std::exception& failure) {
            outcome = Outcome{};
            outcome.kind = Outcome::Kind::failed;
            outcome.failure = failure.what();
        }
        // Stamped after handling, so the generation already includes a write this request made,
        // and moves tells the receiver how many moves had been applied by then.
        outcome.generation = generation_;
        outcome.moves = moves_;
        tell(*job.request, outcome);
        tellEnded(*job.request, outcome);
        // Stays on the list until its outcome has been reported, so up to here the end of the run
        // can still take it over.
        if (job.closing) job.closing->end(job.closing);
        if (job.done) MainThread::post([done = std::move(job.done), outcome = std::move(outcome)] { done(outcome); });
    }
    Unfinished::shared().end();
}

// Runs file work that belongs to no keeper but that the end of the run must wait for as well.
// Whatever it throws reaches done on the main thread as an exception_ptr, null on success; without
// a done it is dropped.
void SetFileKeeper::runFileWork(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
    Unfinished::shared().begin();
    backgroundPool().start([work = std::move(work), done = std::move(done)] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Posted before the count falls, so once finishAll() returns true the callbacks have at
        // least been posted.
        if (done) MainThread::post([done, failure] { done(failure); });
        Unfinished::shared().end();
    });
}

// True when nothing is left to run, at once if that is already so; false when the time runs out.
// It only waits, and the work goes on either way.
bool SetFileKeeper::finishAll(double seconds) {
    Unfinished& unfinished = Unfinished::shared();
    std::unique_lock lock(unfinished.mutex);
    return unfinished.none.wait_for(lock, std::chrono::duration<double>(seconds),
                                    [&] { return unfinished.draining == 0; });
}

bool SetFileKeeper::rescueUnfinished(double seconds) {
    std::vector<std::shared_ptr<Closing>> left;
    {
        const std::lock_guard lock(Unfinished::shared().mutex);
        for (const std::shared_ptr<Closing>& closing : Closing::all())
            if (closing->state == Closing::State::waiting || closing->state == Closing::State::running) {
                // Marked under the lock, so a waiting closing is skipped by its keeper from now
                // on. A running one may be stuck and is written elsewhere too; if its keeper
                // finishes after all, both versions exist.
                closing->state = Closing::State::rescued;
                left.push_back(closing);
            }
    }
    if (left.empty()) return true;
    // On a thread of its own: the kept folder may not answer either, and the end of the run
    // goes on without it after `seconds`.
    struct Written {
        std::mutex mutex;
        std::condition_variable all;
        bool done = false;
    };
    // Shared with the detached thread, which may outlive this call when the wait times out.
    const auto written = std::make_shared<Written>();
    std::thread([left, written] {
        for (const std::shared_ptr<Closing>& closing : left) rescue(*closing);
        {
            const std::lock_guard lock(written->mutex);
            written->done = true;
        }
        written->all.notify_all();
    }).detach();
    std::unique_lock lock(written->mutex);
    // True means that the attempts have ended, not that each version found a place; rescue()
    // reports that for each closing.
    return written->all.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return written->done; });
}

void SetFileKeeper::rescue(const Closing& closing) {
    Outcome outcome;
    outcome.original = closing.file;
    outcome.ours = closing.ours;
    outcome.why = Beside::notSaved;
    outcome.error = ETIMEDOUT;
    outcome.failure = "the folder of " + closing.file.string() + " does not answer";
    std::vector<std::pair<fs::path, Place>> places;
    // The set's own folder and the lookIn folders are left out: only the kept folder and the last
    // resort are tried, in that order.
    if (!closing.setup.keptFolder.empty()) places.emplace_back(closing.setup.keptFolder, Place::kept);
    if (!closing.setup.lastResort.empty()) places.emplace_back(closing.setup.lastResort, Place::lastResort);
    std::optional<std::pair<int, std::string>> failure;
    std::optional<NewSet> made;
    try {
        made = newSet(closing.setup, closing.file, places, closing.ours.encoded(), failure);
    } catch (const std::exception& encoding) {
        failure = {0, encoding.what()};
    }
    if (made) {
        outcome.kind = Outcome::Kind::kept;
        outcome.place = made->place;
        outcome.movedTo = made->path;
    } else {
        outcome.kind = Outcome::Kind::notKept;
    }
    // A bare close request is enough for tell(), which looks only at the kind. The ended callback
    // is then called directly, without the conditions of tellEnded().
    Request request;
    request.kind = Request::Kind::close;
    tell(request, outcome);
    if (closing.setup.ended) closing.setup.ended(outcome);
}

SetFileKeeper::Outcome SetFileKeeper::handle(const Request& request) {
    // The document has heard of every write made here: what it says the window is made from holds.
    if (request.generation == generation_) base_ = request.base;
    Outcome outcome;
    outcome.original = path_;
    if (request.kind == Request::Kind::saveAs) {
        if (!request.ours) return outcome;
        return saveAs(*request.ours, request.target, request.replaces, std::move(outcome));
    }
    // A look never writes to the set, but one that brings a version still has it kept beside when
    // the file has changed.
    const bool writes = request.kind != Request::Kind::look && request.ours.has_value();
    const bool closing = request.kind == Request::Kind::close;
    // How many times a save looks again when another program changed the file between the
    // look and the write.
    constexpr int attempts = 3;
    // Attempts 1 and 2 go round again after a change in between, and the third reports it. Each
    // round looks afresh, so the other program's version is normally found by the comparison and
    // not by the write.
    for (int attempt = 1;; ++attempt) {
        const Look seen = look(outcome);
        // look() may have followed the file to a new place.
        outcome.original = path_;
        switch (seen.kind) {
            case Look::Kind::beingWritten:
                // Not decided: looked at again later, unless this is the last chance.
                if (closing && request.ours) return keepBeside(*request.ours, Beside::changed, request.ending, std::move(outcome));
                outcome.kind = Outcome::Kind::beingWritten;
                return outcome;
            case Look::Kind::gone:
                if (!request.ours) {
                    outcome.kind = Outcome::Kind::gone;
                    return outcome;
                }
                return keepBeside(*request.ours, Beside::deleted, request.ending, std::move(outcome));
            case Look::Kind::noSet:
                outcome.contents = seen.contents;
                if (!request.ours) {
                    outcome.kind = Outcome::Kind::noSet;
                    return outcome;
                }
                return keepBeside(*request.ours, Beside::unreadable, request.ending, std::move(outcome));
            case Look::Kind::set: break;
        }
        // Compares the decoded sets, not times or bytes, so a file that was merely touched or
        // formatted differently still counts as the same version.
        if (seen.set != base_) {
            // Another version: never written over, whether or not the window's was kept.
            if (!request.ours) {
                outcome.kind = Outcome::Kind::theirs;
                outcome.theirs = seen.set;
                return outcome;
            }
            return keepBeside(*request.ours, Beside::changed, request.ending, std::move(outcome));
        }
        if (!writes) {
            outcome.kind = Outcome::Kind::same;
            return outcome;
        }
        try {
            file_.write(request.ours->encoded());
            wrote(*request.ours);
            outcome.kind = Outcome::Kind::written;
            outcome.ours = request.ours;
            return outcome;
        } catch (const Files::Failure& failure) {
            if (failure.changedMeanwhile() && attempt < attempts) continue;
            // A closing set gets no later save, so its version goes to another file at once. Other
            // requests report the failure and leave it to their sender to try again.
            if (closing) {
                outcome.error = failure.errorNumber;
                outcome.failure = failure.what();
                return keepBeside(*request.ours, failure.changedMeanwhile() ? Beside::changed : Beside::notSaved,
                                  request.ending, std::move(outcome));
            }
            outcome.kind = Outcome::Kind::failed;
            outcome.error = failure.errorNumber;
            outcome.failure = failure.what();
            return outcome;
        }
    }
}

SetFileKeeper::Look SetFileKeeper::look(Outcome& outcome) {
    // Tells read() when the bytes make a whole set, which a file caught halfway through a write
    // usually does not.
    const auto complete = [](std::string_view bytes) { return decodedSet(bytes, nullptr).has_value(); };
    // A file followed from one place to the next: a few hops at most.
    for (int hop = 0; hop < 8; ++hop) {
        // Nothing is read while the file is unchanged since its contents became known. Resetting
        // known_ further down is what forces the next look to read.
        if (known_ && !file_.changed()) return {Look::Kind::set, *known_, {}};
        std::optional<Files::Status> there;
        try {
            // Only an empty answer means that nothing is there. A failure to look must not count
            // as one, or a set behind a folder without permission would be treated as deleted.
            there = Files::statusAt(path_);
        } catch (const Files::Failure&) {
            there = Files::Status{};  // something that cannot be looked at: the read says why
        }
        if (!there) {
            // Renamed or moved by another program (then followed), or deleted: looked for once.
            if (!searched_) {
                if (const std::optional<fs::path> found = file_.find(searchFolders())) {
                    path_ = *found;
                    file_.moved(path_);
                    outcome.movedTo = path_;
                    outcome.followed = true;
                    continue;
                }
                // Holds until the file is seen again, moved or written, so repeated looks at a
                // deleted set do not search the folders each time.
                searched_ = true;
            }
            return {Look::Kind::gone, {}, {}};
        }
        searched_ = false;
        GuardedFile::Contents contents = file_.read(complete);
        if (contents.kind == GuardedFile::Contents::Kind::file) {
            if (std::optional<SetFile> set = decodedSet(contents.bytes, nullptr)) {
                // Bytes that decode are taken as they are; whether the file is still changing
                // matters only when they do not.
                known_ = *set;
                return {Look::Kind::set, std::move(*set), {}};
            }
            if (contents.stillChanging) {
                file_.forget();
                known_.reset();
                return {Look::Kind::beingWritten, {}, {}};
            }
        }
        // No set now: never written over; read again next time.
        file_.forget();
        known_.reset();
        return {Look::Kind::noSet, {}, std::move(contents)};
    }
    // Followed eight times without settling: treated as gone.
    return {Look::Kind::gone, {}, {}};
}

// The caller has to put the written file into file_ first, because the path is taken from it.
// Raising the generation makes handle() ignore the base of requests sent before this write was
// heard of.
void SetFileKeeper::wrote(const SetFile& ours) {
    path_ = file_.path();
    known_ = ours;
    base_ = ours;
    searched_ = false;
    ++generation_;
}

std::vector<fs::path> SetFileKeeper::searchFolders() const {
    std::vector<fs::path> folders{path_.parent_path()};
    folders.insert(folders.end(), setup_.lookIn.begin(), setup_.lookIn.end());
    // A folder above that was renamed or removed: where it went is looked for from the
    // nearest folder that is still there (never the whole disk).
    std::error_code error;
    // If /sets/live was renamed and the set was in /sets/live/june, neither folder exists any more
    // and the climb stops at /sets. The root has no relative path, so the loop ends there and the
    // root is not added.
    fs::path above = path_.parent_path();
    while (above.has_relative_path() && !fs::is_directory(above, error)) above = above.parent_path();
    if (above.has_relative_path() && !sameFolder(above, path_.parent_path())) folders.push_back(above);
    return folders;
}

// Builds before + stem + after + number + extension, shortening only the stem. With the pattern
// "%1 (edited)", stem "Club", number 2 and ".set", the fixed part is 9 + 2 + 4 = 15 bytes: a limit
// of 20 gives "Club (edited) 2.set", a limit of 18 leaves 3 bytes and gives "Clu (edited) 2.set".
std::optional<std::string> SetFileKeeper::newSetName(std::string_view pattern, std::string_view stem, int number,
                                                     std::string_view extension, std::size_t longest) {
    // Without a marker the whole pattern comes before the stem.
    const std::size_t marker = pattern.find("%1");
    const std::string_view before = marker == std::string_view::npos ? pattern : pattern.substr(0, marker);
    const std::string_view after = marker == std::string_view::npos ? std::string_view() : pattern.substr(marker + 2);
    const std::string numbered = number > 1 ? " " + std::to_string(number) : std::string();
    const std::size_t fixed = before.size() + after.size() + numbered.size() + extension.size();
    // At least one byte must be left for the stem, otherwise there is no name.
    if (fixed >= longest) return std::nullopt;
    // For "Café" in UTF-8, 5 bytes, with room for 4, the cut would fall on the second byte of the
    // last letter, so 3 bytes are kept: "Caf".
    std::size_t kept = std::min(stem.size(), longest - fixed);
    // Never inside a character: back to the first byte of the one cut.
    while (kept > 0 && kept < stem.size() && (static_cast<unsigned char>(stem[kept]) & 0xC0) == 0x80) --kept;
    return std::string(before) + std::string(stem.substr(0, kept)) + std::string(after) + numbered + std::string(extension);
}

// Writes the window's version to a new file and makes that file the keeper's own, so later saves
// go to the copy and the other version stays untouched.
SetFileKeeper::Outcome SetFileKeeper::keepBeside(const SetFile& ours, Beside why, bool ending, Outcome outcome) {
    outcome.why = why;
    // Set before anything can fail, so an outcome of notKept carries the version too.
    outcome.ours = ours;
    std::string bytes;
    try {
        bytes = ours.encoded();
    } catch (const std::exception& failure) {
        outcome.kind = Outcome::Kind::notKept;
        outcome.failure = failure.what();
        return outcome;
    }
    // Beside the set, else in the sets folder, else in the kept folder, else (the run ending)
    // in the last resort.
    std::vector<std::pair<fs::path, Place>> places{{path_.parent_path(), Place::beside}};
    for (const fs::path& folder : setup_.lookIn) places.emplace_back(folder, Place::sets);
    if (!setup_.keptFolder.empty()) places.emplace_back(setup_.keptFolder, Place::kept);
    if (ending && !setup_.lastResort.empty()) places.emplace_back(setup_.lastResort, Place::lastResort);
    std::optional<std::pair<int, std::string>> firstFailure;
    if (std::optional<NewSet> made = newSet(setup_, path_, places, bytes, firstFailure)) {
        // Before wrote(), which reads the new path from file_.
        file_ = std::move(made->file);
        wrote(ours);
        outcome.kind = Outcome::Kind::kept;
        outcome.place = made->place;
        outcome.movedTo = made->path;
        // look() may have set this for a renamed file; movedTo now names the copy instead.
        outcome.followed = false;
        // Says why the copy is not beside the set, unless the outcome already carries the failed
        // write that led here.
        if (made->place != Place::beside && firstFailure && outcome.failure.empty()) {
            outcome.error = firstFailure->first;
            outcome.failure = firstFailure->second;
        }
        return outcome;
    }
    outcome.kind = Outcome::Kind::notKept;
    if (firstFailure) {
        outcome.error = firstFailure->first;
        outcome.failure = firstFailure->second;
    } else {
        // No folder refused the write, so the names ran out, and that is the reason given.
        outcome.error = EEXIST;
        outcome.failure = reasonOf(EEXIST);
    }
    return outcome;
}

// Works from its arguments alone, so rescue() can call it on another thread without touching a
// keeper.
std::optional<SetFileKeeper::NewSet> SetFileKeeper::newSet(const Setup& setup, const fs::path& original,
                                                           const std::vector<std::pair<fs::path, Place>>& places,
                                                           std::string_view bytes,
                                                           std::optional<std::pair<int, std::string>>& firstFailure) {
    const std::string stem = original.stem().string();
    const std::string extension = original.extension().string();
    std::vector<fs::path> tried;
    for (const auto& [folder, place] : places) {
        // The set's own folder may also be among the lookIn folders; a second round there would
        // gain nothing.
        if (std::any_of(tried.begin(), tried.end(), [&here = folder](const fs::path& done) { return sameFolder(done, here); }))
            continue;
        tried.push_back(folder);
        if (place == Place::kept || place == Place::lastResort) {
            // Only the two fallback folders are created. An error here is ignored, because the
            // write that follows fails and gives the reason.
            std::error_code error;
            fs::create_directories(folder, error);
        }
        const std::size_t longest = longestName(folder);
        // The first free name; one taken by anything (a dangling link too), or taken meanwhile,
        // is passed.
        for (int number = 1; number <= 100; ++number) {
            const std::optional<std::string> name = newSetName(setup.editedName, stem, number, extension, longest);
            // A higher number only lengthens the fixed part, so no later one would fit either.
            if (!name) break;
            const fs::path copy = folder / *name;
            struct stat there {};
            if (::lstat(copy.c_str(), &there) == 0) continue;
            GuardedFile made(copy, SetFile::maxBytes);
            try {
                // The name can be taken between the check above and this write; that failure moves
                // on to the next number, while others give up the folder.
                setup.writeNew(made, bytes);
            } catch (const Files::Failure& failure) {
                if (failure.changedMeanwhile() || failure.failureCase == Files::Failure::Case::exists ||
                    failure.errorNumber == EEXIST)
                    continue;
                // The folder cannot hold it (gone, read-only, full): the next place.
                if (!firstFailure) firstFailure = {failure.errorNumber, failure.what()};
                break;
            }
            return NewSet{std::move(made), copy, place};
        }
    }
    return std::nullopt;
}

SetFileKeeper::Outcome SetFileKeeper::saveAs(const SetFile& ours, const fs::path& target, bool replaces,
                                             Outcome outcome) {
    try {
        const std::string bytes = ours.encoded();
        // Written through a separate object that replaces file_ only on success, so a failed
        // save-as leaves the keeper on its old file with its state unchanged. An exception of
        // another type goes up to drain(), which reports it as failed.
        GuardedFile chosen(target, SetFile::maxBytes);
        // The user chose to replace what is there: it becomes the file known.
        if (replaces) chosen.read();
        chosen.write(bytes);
        file_ = std::move(chosen);
        wrote(ours);
        outcome.kind = Outcome::Kind::written;
        outcome.ours = ours;
        outcome.movedTo = target;
    } catch (const Files::Failure& failure) {
        outcome.kind = Outcome::Kind::failed;
        outcome.error = failure.errorNumber;
        outcome.failure = failure.what();
    }
    return outcome;
}

void SetFileKeeper::tellEnded(const Request& request, const Outcome& outcome) const {
    // Applies only to a close made while the run is ending, and only to outcomes where the set
    // itself did not get the version; a plain write needs no word.
    if (request.kind != Request::Kind::close || !request.ending || !setup_.ended) return;
    using Kind = Outcome::Kind;
    if (outcome.kind == Kind::kept || outcome.kind == Kind::notKept || outcome.kind == Kind::failed) setup_.ended(outcome);
}

void SetFileKeeper::tell(const Request& request, const Outcome& outcome) {
    // The last save of a closed set reaches nobody in the window when the application is
    // ending: where the version went, or that it went nowhere, is said on standard error.
    if (request.kind != Request::Kind::close) return;
    const std::string set = outcome.original.string();
    if (outcome.kind == Outcome::Kind::kept) {
        const std::string copy = outcome.movedTo ? outcome.movedTo->string() : std::string();
        // Told apart because only here did the write itself fail, so the reason belongs in the
        // message; the other cases name what happened to the set.
        if (outcome.why == Beside::notSaved) {
            std::fprintf(stderr, "Ravelmint: your changes to %s could not be saved (%s); they are kept as %s\n", set.c_str(),
                         outcome.failure.c_str(), copy.c_str());
            return;
        }
        const char* happened = outcome.why == Beside::changed   ? "was changed by another program"
                               : outcome.why == Beside::deleted ? "was deleted by another program"
                                                                : "cannot be read as a set now";
        std::fprintf(stderr, "Ravelmint: %s %s; your version is kept as %s\n", set.c_str(), happened, copy.c_str());
    } else if (outcome.kind == Outcome::Kind::notKept || outcome.kind == Outcome::Kind::failed) {
        std::fprintf(stderr, "Ravelmint: your changes to %s could not be saved anywhere (%s)\n", set.c_str(),
                     outcome.failure.c_str());
    }
}
