// The set file as other programs leave it: looked at and written beside the main thread by the
// document's keeper, taken in while nothing is pending, kept beside ours (or in the next place
// that can hold ours) while something is, followed where it was renamed or moved, and never
// made again once deleted.
#include "app/document/SetDocument.h"

#include "app/document/AssignChanged.h"
#include "app/document/FileWatcher.h"
#include "app/document/SetDocumentTexts.h"

#include <QPointer>
#include <QUndoStack>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

using SetDocumentTexts::named;
using Keeper = SetFileKeeper;

namespace {

// How long a change that could not be saved waits before it is tried again by itself.
constexpr double retrySeconds = 5;

// Why what a path holds is no set, in the user's words.
QString whyNoSet(const GuardedFile::Contents& contents) {
    switch (contents.kind) {
        case GuardedFile::Contents::Kind::missing: break;
        case GuardedFile::Contents::Kind::file: {
            std::string why;
            SetFileKeeper::decoded(contents.bytes, &why);
            return QString::fromStdString(why);
        }
        case GuardedFile::Contents::Kind::notAFile:
            return contents.mode == S_IFDIR ? named(QT_TRANSLATE_NOOP("SetDocument", "it is a folder, not a file"))
                                            : named(QT_TRANSLATE_NOOP("SetDocument", "it is not a file"));
        case GuardedFile::Contents::Kind::tooLarge:
            return named(QT_TRANSLATE_NOOP("SetDocument", "it is %1 MB long, more than a set file may hold"))
                .arg(QString::number(double(contents.size) / 1e6, 'f', 1));
        case GuardedFile::Contents::Kind::failed:
            return QString::fromStdString(std::error_code(contents.error, std::generic_category()).message());
    }
    return {};
}

// A failure of the keeper in the user's words: the system's reason, else its own text. A
// folder given up on at the end of the run, as one that did not answer, is said so.
QString reasonOf(const Keeper::Outcome& outcome) {
    if (outcome.error == ETIMEDOUT) return named(QT_TRANSLATE_NOOP("SetDocument", "its folder did not answer"));
    if (outcome.error != 0) return QString::fromStdString(std::error_code(outcome.error, std::generic_category()).message());
    return QString::fromStdString(outcome.failure);
}

// The name the user knows a set by: its file's name without the extension.
QString nameOf(const fs::path& file) { return QString::fromStdString(file.stem().string()); }

QString titleOf(Keeper::Beside why) {
    switch (why) {
        case Keeper::Beside::changed: return named(QT_TRANSLATE_NOOP("SetDocument", "A set was changed by another program"));
        case Keeper::Beside::deleted: return named(QT_TRANSLATE_NOOP("SetDocument", "A set was deleted by another program"));
        case Keeper::Beside::unreadable: return named(QT_TRANSLATE_NOOP("SetDocument", "A set could not be read"));
        case Keeper::Beside::notSaved: break;
    }
    return named(QT_TRANSLATE_NOOP("SetDocument", "A set could not be saved"));
}

// Where the change went, said with what happened: %1 is the set's name, %2 the new set (its
// name beside the set, else its whole path, so the user finds it), %3 why it could not go
// beside it or be saved, %4 why the set cannot be read.
QString keptMessage(const Keeper::Outcome& outcome) {
    const bool beside = outcome.place == Keeper::Place::beside;
    const char* text = nullptr;
    switch (outcome.why) {
        case Keeper::Beside::changed:
            text = beside ? QT_TRANSLATE_NOOP("SetDocument",
                                              "“%1” was changed by another program, or on another computer, while you were "
                                              "editing it here. Both versions are kept: the other one as “%1”, yours as "
                                              "“%2” beside it.")
                          : QT_TRANSLATE_NOOP("SetDocument",
                                              "“%1” was changed by another program, or on another computer, while you were "
                                              "editing it here. The other version stays as “%1”; yours could not be kept "
                                              "beside it (%3) and is kept as %2.");
            break;
        case Keeper::Beside::deleted:
            text = beside ? QT_TRANSLATE_NOOP("SetDocument",
                                              "“%1” was deleted, or moved where Ravelmint does not look, by another program "
                                              "or on another computer, while you were editing it here. It is not made again: "
                                              "your version is kept as “%2” in the same folder.")
                          : QT_TRANSLATE_NOOP("SetDocument",
                                              "“%1” was deleted, or moved where Ravelmint does not look, by another program "
                                              "or on another computer, while you were editing it here. It is not made again, "
                                              "and its folder cannot hold a new set (%3): your version is kept as %2.");
            break;
        case Keeper::Beside::unreadable:
            text = beside ? QT_TRANSLATE_NOOP("SetDocument",
                                              "“%1” was changed by another program and cannot be read as a set now (%3). It "
                                              "is left as it is, and your version is kept as “%2” beside it.")
                          : QT_TRANSLATE_NOOP("SetDocument",
                                              "“%1” was changed by another program and cannot be read as a set now (%4). It "
                                              "is left as it is; your version could not be kept beside it (%3) and is kept "
                                              "as %2.");
            break;
        case Keeper::Beside::notSaved:
            text = beside ? QT_TRANSLATE_NOOP("SetDocument",
                                              "Your changes to “%1” could not be saved (%3), so they are kept as “%2” "
                                              "beside it.")
                          : QT_TRANSLATE_NOOP("SetDocument",
                                              "Your changes to “%1” could not be saved (%3), nor kept beside it, so they "
                                              "are kept as %2.");
            break;
    }
    // In one pass, so that no name is taken for a placeholder: the name, the new set, then why
    // it could not go beside (or be saved) where the text says it, then why it cannot be read.
    const fs::path copy = outcome.movedTo.value_or(fs::path());
    const QString name = nameOf(outcome.original);
    const QString made = beside ? nameOf(copy) : QString::fromStdString(copy.string());
    const bool saysReason = !beside || outcome.why == Keeper::Beside::notSaved;
    const QString translated = named(text);
    QString said;
    if (outcome.why != Keeper::Beside::unreadable)
        said = saysReason ? translated.arg(name, made, reasonOf(outcome)) : translated.arg(name, made);
    else
        said = saysReason ? translated.arg(name, made, reasonOf(outcome), whyNoSet(outcome.contents))
                          : translated.arg(name, made, whyNoSet(outcome.contents));
    if (outcome.place != Keeper::Place::lastResort) return said;
    return said + QLatin1Char(' ') +
           named(QT_TRANSLATE_NOOP("SetDocument",
                                   "That folder is emptied when you log out or the computer restarts: move the set "
                                   "somewhere safe."));
}

// Why the change is not saved while no new set could be written for it.
QString notKeptMessage(const Keeper::Outcome& outcome) {
    const char* text = nullptr;
    switch (outcome.why) {
        case Keeper::Beside::changed:
            text = QT_TRANSLATE_NOOP("SetDocument",
                                     "“%1” was changed by another program, and your version could not be kept beside it "
                                     "(%2). Nothing was written over the other version: yours stays open here, unsaved, and "
                                     "Ravelmint tries again.");
            break;
        case Keeper::Beside::deleted:
            text = QT_TRANSLATE_NOOP("SetDocument",
                                     "“%1” was deleted by another program, and your version could not be kept as a new set "
                                     "(%2). It stays open here, unsaved, and Ravelmint tries again.");
            break;
        case Keeper::Beside::unreadable:
            text = QT_TRANSLATE_NOOP("SetDocument",
                                     "“%1” cannot be read as a set now, and your version could not be kept beside it (%2). "
                                     "Nothing was written over the file: yours stays open here, unsaved, and Ravelmint tries "
                                     "again.");
            break;
        case Keeper::Beside::notSaved:
            text = QT_TRANSLATE_NOOP("SetDocument", "Your changes to “%1” could not be saved or kept anywhere (%2).");
            break;
    }
    return named(text).arg(nameOf(outcome.original), reasonOf(outcome));
}

// What the end of the run did with a change, for the next start to say.
SetDocument::Notice endedNotice(const Keeper::Outcome& outcome) {
    if (outcome.kind == Keeper::Outcome::Kind::kept) return {titleOf(outcome.why), keptMessage(outcome)};
    // A write that failed without a look at what is there is a change that could not be saved.
    Keeper::Outcome kept = outcome;
    if (outcome.kind == Keeper::Outcome::Kind::failed) kept.why = Keeper::Beside::notSaved;
    return {titleOf(Keeper::Beside::notSaved), notKeptMessage(kept)};
}

}  // namespace

SetFile SetDocument::readSetFile(GuardedFile& file) {
    SetFile set = SetFile::decode(file.readBytes([](std::string_view bytes) { return SetFileKeeper::decoded(bytes).has_value(); }));
    if (set.bpm && !(std::isfinite(*set.bpm) && *set.bpm > 0)) set.bpm.reset();
    return set;
}

SetDocument::Opened SetDocument::read(const FileUrl& fileURL, GuardedFile::Timing timing) {
    timing.completeFirstRead = true;
    GuardedFile file(fileURL.path(), SetFile::maxBytes, timing);
    SetFile set = readSetFile(file);
    return Opened{std::move(file), std::move(set)};
}

SetFileKeeper::Setup SetDocument::keeperSetup() const {
    SetFileKeeper::Setup made;
    made.lookIn = setup_.lookIn;
    made.keptFolder = setup_.keptFolder;
    made.editedName = named(QT_TRANSLATE_NOOP("SetDocument", "%1 (edited here)")).toStdString();
    made.writeNew = setup_.writeNewSet;
    made.lastResort = setup_.lastResort;
    if (setup_.ended) made.ended = [ended = setup_.ended](const Keeper::Outcome& outcome) { ended(endedNotice(outcome)); };
    return made;
}

bool SetDocument::finishFileWork(double seconds) { return SetFileKeeper::finishAll(seconds); }

void SetDocument::watchFile() {
    QPointer<SetDocument> self(this);
    fileWatcher_ = FileWatcher::make(fileURL_.path(), setup_.config.library.watchLatency, [self] {
        if (self) self->lookAtFile();
    });
}

void SetDocument::lookAtFile() {
    if (!started_ || closed_) return;
    if (looking_) {
        lookAgain_ = true;
        return;
    }
    looking_ = true;
    const SetFile present = current();
    QPointer<SetDocument> self(this);
    Ask ask;
    ask.done = [self](const Keeper::Outcome&) {
        if (!self) return;
        self->looking_ = false;
        if (std::exchange(self->lookAgain_, false)) self->lookAtFile();
    };
    askKeeper(Keeper::Request::Kind::look, present != saved_ ? std::optional(present) : std::nullopt, std::move(ask));
}

void SetDocument::askKeeper(Keeper::Request::Kind kind, std::optional<SetFile> ours) {
    askKeeper(kind, std::move(ours), Ask{});
}

void SetDocument::askKeeper(Keeper::Request::Kind kind, std::optional<SetFile> ours, Ask ask) {
    Keeper::Request request;
    request.kind = kind;
    request.base = saved_;
    request.generation = keeperGeneration_;
    request.ours = std::move(ours);
    request.target = std::move(ask.target);
    request.replaces = ask.replaces;
    request.ending = ask.ending;
    request.file = fileURL_.path();
    ++fileWork_;
    QPointer<SetDocument> self(this);
    keeper_->run(std::move(request), [self, kind, retry = ask.retry, done = std::move(ask.done), closedNotice = setup_.closedNotice](
                                         const Keeper::Outcome& outcome) {
        if (self) self->takeOutcome(outcome, retry);
        // A closed document is shown nowhere: what its last save did is told on.
        if (kind == Keeper::Request::Kind::close && closedNotice) {
            if (outcome.kind == Keeper::Outcome::Kind::kept)
                closedNotice({titleOf(outcome.why), keptMessage(outcome)});
            else if (outcome.kind == Keeper::Outcome::Kind::notKept)
                closedNotice({titleOf(Keeper::Beside::notSaved), notKeptMessage(outcome)});
        }
        if (done) done(outcome);
    });
}

void SetDocument::takeOutcome(const Keeper::Outcome& outcome, bool retry) {
    --fileWork_;
    keeperGeneration_ = outcome.generation;
    // A location found or made by the keeper, unless the set library has moved the file since.
    if (outcome.movedTo && outcome.moves == movesSent_) followFile(FileUrl::fromPath(outcome.movedTo->string()));
    using Kind = Keeper::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::same:
            gone_ = false;
            unreadableSaid_ = false;
            break;
        case Kind::written:
            saved_ = *outcome.ours;
            failure_.reset();
            gone_ = false;
            unreadableSaid_ = false;
            break;
        case Kind::theirs:
            gone_ = false;
            unreadableSaid_ = false;
            if (closed_ || *outcome.theirs == saved_) break;
            // A change made here since the look: both are kept, by the save.
            if (current() != saved_) {
                save(current());
                break;
            }
            takeIn(*outcome.theirs);
            break;
        case Kind::gone:
            if (closed_) break;
            noticeOnce(gone_, named(QT_TRANSLATE_NOOP("SetDocument", "A set was deleted by another program")),
                       named(QT_TRANSLATE_NOOP("SetDocument",
                                               "“%1” was deleted, or moved where Ravelmint does not look, by another program "
                                               "or on another computer. It stays open here as it was and is not made again; "
                                               "a change you make to it is kept as a new set."))
                           .arg(nameOf(fileURL_.path())));
            break;
        case Kind::noSet:
            if (closed_) break;
            noticeOnce(unreadableSaid_, named(QT_TRANSLATE_NOOP("SetDocument", "A set could not be read")),
                       named(QT_TRANSLATE_NOOP("SetDocument",
                                               "“%1” was changed by another program and cannot be read as a set now (%2). It "
                                               "is left as it is, and Ravelmint goes on showing the set as it was; a change "
                                               "you make to it is kept as a new set beside it."))
                           .arg(nameOf(fileURL_.path()), whyNoSet(outcome.contents)));
            break;
        case Kind::beingWritten:
            // Another program's write: looked at again when the watch sees its end, and the
            // pending change tried again after it.
            if (!closed_ && current() != saved_) retryLater();
            break;
        case Kind::kept:
            saved_ = *outcome.ours;
            failure_.reset();
            gone_ = false;
            unreadableSaid_ = false;
            notice(titleOf(outcome.why),
                   closed_ ? keptMessage(outcome)
                           : keptMessage(outcome) + QLatin1Char(' ') +
                                 named(QT_TRANSLATE_NOOP("SetDocument", "Your version stays open here.")));
            break;
        case Kind::notKept:
            if (closed_) break;
            saveFailed(notKeptMessage(outcome), retry);
            retryLater();
            break;
        case Kind::failed:
            if (closed_) break;
            saveFailed(QString::fromStdString(outcome.failure), retry);
            retryLater();
            break;
    }
}

void SetDocument::saveFailed(const QString& message, bool retry) {
    // A retry that fails as the last attempt did says nothing new.
    const bool said = retry && failure_ == message;
    failure_ = message;
    if (!said) assignChanged(this, saveError_, std::optional<QString>(message), &SetDocument::saveErrorChanged);
}

std::optional<QString> SetDocument::unsavedReason() const {
    if (!started_ || current() == saved_) return std::nullopt;
    return failure_;
}

void SetDocument::retryLater() {
    if (retrying_ || closed_) return;
    retrying_ = true;
    retrying();
}

QCoro::Task<> SetDocument::retrying() {
    QPointer<SetDocument> self(this);
    auto slept = setup_.sleep(retrySeconds);
    co_await slept;
    if (!self) co_return;
    self->retrying_ = false;
    if (self->closed_ || !self->started_) co_return;
    const SetFile present = self->current();
    if (present == self->saved_) co_return;
    Ask ask;
    ask.retry = true;
    self->askKeeper(Keeper::Request::Kind::save, present, std::move(ask));
}

void SetDocument::followFile(const FileUrl& url) {
    if (url == fileURL_) return;
    if (fileWatcher_) fileWatcher_->watch(url.path());
    assignChanged(this, fileURL_, url, &SetDocument::fileURLChanged);
}

void SetDocument::saveAs(const FileUrl& url, bool replacing, std::function<void(std::optional<QString> failure)> done) {
    Ask ask;
    ask.target = url.path();
    ask.replaces = replacing;
    ask.done = [done = std::move(done)](const Keeper::Outcome& outcome) {
        if (!done) return;
        if (outcome.kind == Keeper::Outcome::Kind::written)
            done(std::nullopt);
        else
            done(reasonOf(outcome));
    };
    askKeeper(Keeper::Request::Kind::saveAs, current(), std::move(ask));
}

void SetDocument::saveCopy(const FileUrl& url, std::function<void(std::optional<QString> failure)> done) {
    const SetFile present = current();
    QPointer<SetDocument> self(this);
    SetFileKeeper::runFileWork(
        [present, path = url.path()] {
            GuardedFile chosen(path, SetFile::maxBytes);
            // The user chose to replace what is there.
            chosen.read();
            chosen.write(present.encoded());
        },
        [self, present, url, done = std::move(done)](const std::exception_ptr& failure) {
            std::optional<QString> why;
            try {
                if (failure) std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                why = QString::fromStdString(error.what());
            }
            if (self && why) self->saveFailed(*why, false);
            if (self && !why) {
                // The keeper is told of the new place when it answers again; the document's
                // close has nothing left to write.
                self->saved_ = present;
                self->failure_.reset();
                self->setFileURL(url);
            }
            if (done) done(why);
        });
}

void SetDocument::takeIn(const SetFile& theirs) {
    saved_ = theirs;
    failure_.reset();
    openChange_.reset();
    // The undo steps lead back to the version replaced: undone, they would write it over this.
    if (undoStack_) undoStack_->clear();
    // Tracks of the same entry on the same file keep their tags and analysis.
    std::unordered_map<Uuid, const Track*> present;
    for (const Track& track : tracks_) present.emplace(track.id(), &track);
    std::vector<Track> next;
    std::vector<Uuid> fresh;
    next.reserve(theirs.entries.size());
    for (const SetEntry& entry : theirs.entries) {
        const auto found = present.find(entry.id);
        if (found != present.end() && found->second->entry.file == entry.file) {
            Track kept = *found->second;
            kept.entry = entry;
            next.push_back(std::move(kept));
        } else {
            next.push_back(Track::reading(entry));
            fresh.push_back(entry.id);
        }
    }
    const bool otherFolder = (folder_ ? std::optional(folder_->url) : std::nullopt) != (theirs.folder ? std::optional(theirs.folder->url) : std::nullopt);
    setTracks(std::move(next));
    setTempo(theirs.bpm);
    setFolder(theirs.folder);
    if (otherFolder) {
        stopFollowingFolder();
        followFolder();
    }
    syncPlayer();
    if (!fresh.empty()) process(fresh);
}

void SetDocument::notice(const QString& title, const QString& message) {
    notices_.push_back({title, message});
    emit noticed();
}

void SetDocument::noticeOnce(bool& said, const QString& title, const QString& message) {
    if (said) return;
    said = true;
    notice(title, message);
}
