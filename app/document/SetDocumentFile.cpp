// The set file as other programs leave it: read again when it changed since it was last read or
// written here, taken in while nothing is pending, kept beside ours while something is, followed
// where it was renamed or moved, and never made again once deleted.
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

namespace fs = std::filesystem;

using SetDocumentTexts::named;

namespace {

// The set in `bytes`; none when they are no set file of this version.
std::optional<SetFile> setIn(std::string_view bytes, std::string* why = nullptr) {
    try {
        SetFile file = SetFile::decode(bytes);
        // The planner needs a positive tempo: anything else stored opens as automatic.
        if (file.bpm && !(std::isfinite(*file.bpm) && *file.bpm > 0)) file.bpm.reset();
        return file;
    } catch (const std::exception& failure) {
        if (why) *why = failure.what();
        return std::nullopt;
    }
}

// Why what a path holds is no set, in the user's words.
QString whyNoSet(const GuardedFile::Contents& contents) {
    switch (contents.kind) {
        case GuardedFile::Contents::Kind::missing: break;
        case GuardedFile::Contents::Kind::file: {
            std::string why;
            setIn(contents.bytes, &why);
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

// What is said when a version edited here goes to a new set beside the file: %1 is the set's
// name, %2 the new set's, %3 (for an unreadable file) why it cannot be read.
struct Said {
    const char* title;
    const char* message;
};

// The name the user knows a set by: its file's name without the extension.
QString nameOf(const fs::path& file) { return QString::fromStdString(file.stem().string()); }

}  // namespace

SetFile SetDocument::readSetFile(GuardedFile& file) {
    SetFile set = SetFile::decode(file.readBytes([](std::string_view bytes) { return setIn(bytes).has_value(); }));
    if (set.bpm && !(std::isfinite(*set.bpm) && *set.bpm > 0)) set.bpm.reset();
    return set;
}

void SetDocument::watchFile() {
    QPointer<SetDocument> self(this);
    fileWatcher_ = FileWatcher::make(fileURL_.path(), setup_.config.library.watchLatency, [self] {
        if (self && self->started_ && !self->closed_) self->catchUp(self->current());
    });
}

bool SetDocument::catchUp(const SetFile& ours) {
    if (!file_.changed()) return true;
    const bool pending = ours != saved_;
    const fs::path path = fileURL_.path();
    std::optional<Files::Status> there;
    try {
        there = Files::statusAt(path);
    } catch (const Files::Failure&) {
        there = Files::Status{};  // something is there that cannot be looked at: read below, which says why
    }
    if (!there) {
        // Nothing at its path: renamed or moved (then followed, as the set library's own moves
        // are), or deleted.
        std::vector<fs::path> folders{path.parent_path()};
        folders.insert(folders.end(), setup_.lookIn.begin(), setup_.lookIn.end());
        if (const std::optional<fs::path> found = file_.find(folders)) {
            setFileURL(FileUrl::fromPath(found->string()));
            return catchUp(ours);
        }
        if (pending) return keepBeside(ours, Beside::deleted);
        noticeOnce(gone_, named(QT_TRANSLATE_NOOP("SetDocument", "A set was deleted by another program")),
                   named(QT_TRANSLATE_NOOP("SetDocument",
                                           "“%1” was deleted, or moved where Ravelmint does not look, by another program or on "
                                           "another computer. It stays open here as it was and is not made again; a change "
                                           "you make to it is kept as a new set in the same folder."))
                       .arg(nameOf(path)));
        return false;
    }
    gone_ = false;
    const GuardedFile::Contents read = file_.read([](std::string_view bytes) { return setIn(bytes).has_value(); });
    const std::optional<SetFile> theirs = read.kind == GuardedFile::Contents::Kind::file ? setIn(read.bytes) : std::nullopt;
    if (theirs) {
        unreadableSaid_ = false;
        // The same set (touched, copied with its times, saved again unchanged): nothing to take.
        if (*theirs == saved_) return true;
        if (!pending) {
            takeIn(*theirs);
            return true;
        }
        return keepBeside(ours, Beside::changed);
    }
    // No set now (damaged, cut short, a folder): never written over, read again next time.
    file_.forget();
    if (pending) return keepBeside(ours, Beside::unreadable, whyNoSet(read));
    noticeOnce(unreadableSaid_, named(QT_TRANSLATE_NOOP("SetDocument", "A set could not be read")),
               named(QT_TRANSLATE_NOOP("SetDocument",
                                       "“%1” was changed by another program and cannot be read as a set now (%2). It is left "
                                       "as it is, and Ravelmint goes on showing the set as it was; a change you make to it is "
                                       "kept as a new set beside it."))
                   .arg(nameOf(path), whyNoSet(read)));
    return false;
}

bool SetDocument::keepBeside(const SetFile& ours, Beside why, const QString& reason) {
    const fs::path original = fileURL_.path();
    const QString base = named(QT_TRANSLATE_NOOP("SetDocument", "%1 (edited here)")).arg(nameOf(original));
    const auto failed = [&](const QString& failure) {
        assignChanged(this, saveError_,
                      std::optional<QString>(named(QT_TRANSLATE_NOOP("SetDocument",
                                                                     "Your version of “%1” could not be kept beside it (%2). "
                                                                     "It stays open here, and the next change tries again."))
                                                 .arg(nameOf(original), failure)),
                      &SetDocument::saveErrorChanged);
        return false;
    };
    std::string bytes;
    try {
        bytes = ours.encoded();
    } catch (const std::exception& failure) {
        return failed(QString::fromStdString(failure.what()));
    }
    // The first free name of "<name> (edited here)", "… 2", …; one taken meanwhile is passed.
    for (int number = 1; number <= 100; ++number) {
        const QString name = number == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(number);
        const fs::path copy = original.parent_path() / (name.toStdString() + original.extension().string());
        GuardedFile kept(copy, SetFile::maxBytes);
        try {
            kept.write(bytes);
        } catch (const Files::Failure& failure) {
            if (failure.changedMeanwhile()) continue;
            return failed(QString::fromStdString(std::error_code(failure.errorNumber, std::generic_category()).message()));
        }
        file_ = std::move(kept);
        saved_ = ours;
        gone_ = false;
        unreadableSaid_ = false;
        setFileURL(FileUrl::fromPath(copy.string()));
        const Said said = [why]() -> Said {
            switch (why) {
                case Beside::changed:
                    return {QT_TRANSLATE_NOOP("SetDocument", "A set was changed by another program"),
                            QT_TRANSLATE_NOOP("SetDocument",
                                              "“%1” was changed by another program, or on another computer, while you were "
                                              "editing it here. Both versions are kept: the other one as “%1”, yours as “%2” "
                                              "beside it, which stays open here.")};
                case Beside::deleted:
                    return {QT_TRANSLATE_NOOP("SetDocument", "A set was deleted by another program"),
                            QT_TRANSLATE_NOOP("SetDocument",
                                              "“%1” was deleted, or moved where Ravelmint does not look, by another program or "
                                              "on another computer, while you were editing it here. It is not made again: your "
                                              "version is kept as “%2” in the same folder, which stays open here.")};
                case Beside::unreadable: break;
            }
            return {QT_TRANSLATE_NOOP("SetDocument", "A set could not be read"),
                    QT_TRANSLATE_NOOP("SetDocument",
                                      "“%1” was changed by another program and cannot be read as a set now (%3). It is left "
                                      "as it is, and your version is kept as “%2” beside it, which stays open here.")};
        }();
        QString message = named(said.message).arg(nameOf(original), nameOf(copy));
        if (why == Beside::unreadable) message = message.arg(reason);
        notice(named(said.title), message);
        return false;
    }
    return failed(QString::fromStdString(std::error_code(EEXIST, std::generic_category()).message()));
}

void SetDocument::takeIn(const SetFile& theirs) {
    saved_ = theirs;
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
