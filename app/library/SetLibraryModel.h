#pragma once

#include "app/document/PendingImport.h"
#include "app/document/PlaybackRecovery.h"
#include "app/document/SetDocument.h"
#include "config/FileUrl.h"
#include "set/SetLibrary.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QUrl>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

class EngineClient;
class EngineLink;
class FolderWatcher;
class QUndoGroup;
class UserDefaults;
struct EngineRequest;
struct PlacedEntry;

// The application's model of the sets folder and of the set documents that are open: the
// tree of groups and sets (listed again whenever the folder changes), the loaded set (shown
// by the timeline and the decks, played by the engine) and the browsed set (shown by the track
// list; the same document unless another set is browsed), the message of the last failed
// library operation, tracks waiting to be added to a set that is not open, and which library
// pane has the keyboard focus.
//
// At most two documents are open, `loaded` and `browsed`; a document that stops being either
// is closed by the operation that replaced it. Every file operation of the library runs
// through `perform`, which turns its failure into `error` and lists the folder again.
//
// Opening a set never holds the main thread: its file is read beside it (one another program
// is still writing in place is waited for until it is whole), and the set is shown once read.
// Meanwhile the loaded and browsed sets stay as they were (`isOpening`); opens are done in the
// order asked, and the last one asked wins: a load drops the opens still waiting before it, a
// browse the browses.
//
// One instance lives for the whole process (`shared()`); its constructor starts the start-up
// restore. The restore never holds the main thread either: while an engine that listens has
// not answered (up to the reply time-out, for one that never does) and while the sets it opens
// are read, the restore goes on beside the window, and loading and browsing wait for it in the
// order asked (`isRestoring`). Main thread only: the requests sent to an engine that answered
// block it for at most the reply time-out each.
//
// Signals: `itemsChanged`, `errorChanged` and `browsePaneChanged` only on a real change;
// `loadedChanged`, `browsedChanged` and `pendingAddChanged` on every assignment.
class SetLibraryModel : public QObject {
    Q_OBJECT
public:
    // Which library pane has the keyboard focus.
    enum class BrowsePane { sets, tracks };

    // Tracks held for the duplicates question before they go to a set that is not open.
    struct PendingAdd {
        FileUrl set;
        PendingImport pending;
    };

    // The application cannot work without its sets folder: thrown by the constructor, with
    // "Could not open the sets folder: " and the reason.
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Everything the model reaches outside itself; the standard one for the application,
    // others for tests.
    struct Setup {
        // The sets folder (created with any missing parents at start).
        FileUrl folder;
        // Where "lastSet" and "quitSnapshot" live.
        UserDefaults* defaults = nullptr;
        // The engine link whose running engine the start-up may take over, and whose loss
        // reaches the loaded document.
        std::shared_ptr<EngineLink> link;
        // How long each start-up request to the engine waits for its reply, in seconds.
        double replyTimeout = 2.0;
        // The sets folder watcher's latency, in seconds.
        double watchLatency = 0.3;
        // What every document the model opens is made with.
        std::function<SetDocument::Setup()> documentSetup;
        // The stop confirmation: shows `message` with the confirming button `action` and
        // "Cancel" modally; true when the user chose the action.
        std::function<bool(const QString& message, const QString& action)> confirmStop;
        // The open panel for set files, starting in `folder`; none when cancelled.
        std::function<std::optional<FileUrl>(const FileUrl& folder)> chooseSet;
        // Shows why the last loaded set could not be opened at start.
        std::function<void(const QString& reason)> showOpenFailure;
        // Before a load or a browse closes open sets of which one holds a change not yet saved:
        // true when they may close now; otherwise it asks, and runs `goOn` (the same load or
        // browse again) once the user's answer lets them close. Unset: they close, keeping such
        // a change as a new set where they can.
        std::function<bool(const std::vector<SetDocument*>& closing, std::function<void()> goOn)> mayClose;
        // What the end of the last run could not show of the changes it kept (read beside the
        // main thread at start, and said with `closedSetNoticed`). Unset: nothing.
        std::function<std::vector<SetDocument::Notice>()> lastRunNotices;

        // The sets folder in the user's Music folder, the standard user defaults, the shared
        // engine link, the compiled-in reply time-out and watch latency, the standard document
        // set-up, plain Qt dialogs and the notes of `KeptChanges`.
        static Setup standard();
    };

    // The application's model, made on first use with `first` (the application's own
    // dialogs), else with `Setup::standard()`; later calls ignore `first`. Stops the
    // application with "Could not open the sets folder: …" when the folder cannot be made.
    static SetLibraryModel& shared(std::optional<Setup> first = std::nullopt);

    // The pseudo-URL that stands for a loaded set whose file lies outside the sets folder, in
    // the sidebar's selections and drags.
    static const QString loadedSet;

    // Creates the sets folder, watches it, lists it, follows the engine link's loss, then
    // restores what was open when the application last ended: the set a still-running engine
    // plays, else the interrupted playback, else "lastSet", else any set, else a new one;
    // finally the quit snapshot's timeline position and playhead. The restore ends on the main
    // thread after the constructor has returned, once a listening engine answered (or its
    // reply time-out ran out) and the sets it opens were read. Throws `Failure` when the sets
    // folder cannot be made.
    explicit SetLibraryModel(Setup setup);
    ~SetLibraryModel() override;

    // Removes what processes that died half-way through a save or an export left beside the
    // files they wrote: the hidden temporary files of set files anywhere in `folder`'s tree and
    // in the folders of kept sets (`SetDocument::keptFolders`), of the playback recovery file
    // and of the mix exports noted under way (`ExportsUnderWay`), each only when no live writer
    // holds it. Blocks on the disk: for a background thread at start. Failures are let be.
    static void removeAbandonedTemporaries(const FileUrl& folder);

    // Whether the start-up restore still runs: it waits for a listening engine's answer or
    // reads the set it opens. Meanwhile `load` and `browse` (and what calls them) are held and
    // done after the restore, in order.
    bool isRestoring() const { return restoring_; }
    // Whether a set asked to be loaded or browsed is still being read (or waits for the one
    // before it); the loaded and browsed sets are the ones before it until it is shown.
    bool isOpening() const { return !opens_.empty(); }
    // The set the track list shows, or is about to show: the last one asked to be loaded or
    // browsed while it is being opened, else the browsed set's file; none without either.
    std::optional<FileUrl> browsing() const;

    // Fields.

    const FileUrl& folder() const { return folder_; }
    const std::vector<SetLibrary::Item>& items() const { return items_; }
    SetDocument* loaded() const { return loaded_; }
    SetDocument* browsed() const { return browsed_; }
    const std::optional<QString>& error() const { return error_; }
    // The sidebar's alert clears it (none); the model's operations set it.
    void setError(std::optional<QString> error);
    // The duplicates question shown now. Adds that end with a question while one is shown wait
    // in line behind it, so no add is lost to a later one.
    const std::optional<PendingAdd>& pendingAdd() const { return pendingAdd_; }
    // The window sets none to drop the question; the next waiting question, if any, follows.
    // A value replaces the question shown now.
    void setPendingAdd(std::optional<PendingAdd> pending);
    // Questions waiting behind `pendingAdd`, oldest first.
    std::size_t queuedAdds() const { return queuedAdds_.size(); }
    BrowsePane browsePane() const { return browsePane_; }
    void setBrowsePane(BrowsePane pane);

    // The window's undo group: every open document's undo stack joins it (a closed document's
    // stack leaves it with its steps). Null: none.
    void setUndoGroup(QUndoGroup* group);

    // Whether `url` lies inside the sets folder at any depth (the folder itself does not).
    bool contains(const FileUrl& url) const;

    // Loading, browsing and quitting.

    // Makes the set at `url` the loaded set once it is read (at once when it is open). An open
    // set it would close that holds a change not yet saved passes `Setup::mayClose` first. With
    // `asking`, while the loaded set plays and `url` is another file, asks the stop
    // confirmation first from a queued main-thread job and returns at once; Cancel changes
    // nothing. A set that cannot be opened sets `error` and leaves the loaded and browsed sets
    // as they were.
    void load(const FileUrl& url, bool asking);
    // Shows the set at `url` in the track list without touching what plays, once it is read
    // (at once when it is open); a browsed set it would close passes `Setup::mayClose` first,
    // as for `load`. A set that cannot be opened sets `error` and the track list keeps its set.
    void browse(const FileUrl& url);
    // The open panel starting in the sets folder; the chosen set is loaded, asking.
    void loadChosenSet();
    // The track list's double click: while the loaded set plays, previews the track on the
    // monitor through the loaded document; otherwise loads the track's set and plays it from
    // the start of the track.
    void playOrPreview(const Track& track, const PlacedEntry& entry, SetDocument* document);
    // Every set file in browsing order: a loaded set outside the sets folder first, then the
    // tree's sets depth first. Computed on every call.
    std::vector<FileUrl> setURLs() const;
    // Where the set of `browsing()` stands in `setURLs()`; none without one or when it is not
    // there.
    std::optional<std::int64_t> browsedSetIndex() const;
    // At quit: stores the quit snapshot of the loaded set under "quitSnapshot" (removes it
    // when nothing is loaded; puts the one read at start back when the restore has not ended
    // yet, and the restore then never ends), then closes the open documents as the run ends
    // (`SetDocument::Closing::runEnds`), the loaded one first. The fields stay as they are.
    void closeAll();

    // The walk behind `setURLs()`: `loadedOutside` (when given) first, then the sets of
    // `items` depth first.
    static std::vector<FileUrl> setURLs(const std::vector<SetLibrary::Item>& items,
                                        const std::optional<FileUrl>& loadedOutside);
    // The position of the first URL of `urls` that names the same file as `url`.
    static std::optional<std::int64_t> indexOf(const FileUrl& url, const std::vector<FileUrl>& urls);

    // File operations. Each sets `error` when it fails and lists the folder again.

    // Writes a new empty set with a random name into `folder` (never replacing a file) and
    // browses it.
    void createSet(const FileUrl& folder);
    // Creates "New Group" (else "New Group 2", …) in `folder`; the new group, or none.
    std::optional<SetLibrary::Item> createGroup(const FileUrl& folder);
    // Renames a set (keeping its extension) or a group; open documents follow.
    void rename(const FileUrl& item, const QString& name);
    // Moves the library's entries among `items` into `group` under free names (open documents
    // follow); with `withLoadedSet`, writes the loaded set's present state as a new set in
    // `group` (beside the main thread; the folder is listed again once it is written), and the
    // loaded document goes on with it. True when there was anything to move or copy.
    bool move(const std::vector<FileUrl>& items, const FileUrl& group, bool withLoadedSet = false);
    // Dissolves the library's groups among `groups`, inner groups first; their entries move
    // up one level and the emptied folders go to the Trash.
    void ungroup(const std::vector<FileUrl>& groups);
    // Saves every open document, then (once those saves have ended, beside the main thread)
    // moves the library's sets among `sets` to the Trash, loads any set when the loaded file is
    // gone and browses the loaded set when the browsed file is gone. A document whose file went
    // to the Trash closes without writing.
    void trash(const std::vector<FileUrl>& sets);

    // Loads the first set of the tree depth first, else a new set in the sets folder.
    void loadAnySet();
    // Answers the duplicates question of `pendingAdd`: appends its tracks (without the
    // duplicates when `skippingDuplicates`) to the set file, then the next waiting question
    // follows.
    void resolveAdd(bool skippingDuplicates);

    // Adding tracks and drops.

    // Adds audio files at the end of the set file `set`. An open document of that set imports
    // them itself (its own duplicates question and undo step). Otherwise the set file is read
    // beside the main thread (a failure sets `error` and adds nothing), and the tags of the new
    // and the present tracks are read in the background: without duplicates the files are
    // appended to the set file, beside the main thread and only over the file read (one another
    // program saved meanwhile is read again and added to), with some the add waits in
    // `pendingAdd`. Should the set have been opened by the time the add writes, its document
    // imports the files instead, since its next save would undo the write. Returns at once.
    void addTracks(const std::vector<FileUrl>& files, const FileUrl& set);
    // Takes in what was dropped on the sets sidebar: `target` is the row dropped on (none: the
    // header or the list's background, the top level of the sets folder).
    // - Set files and groups of the sets folder, and the pseudo-URL `loadedSet` (a copy of the
    //   loaded set), move into the target's folder: a group itself, a set's folder.
    // - On a set, the other local files and folders are scanned for audio in the background
    //   (also audio files lying inside the sets folder: they stay where they are) and added
    //   with `addTracks`.
    // - On a group or the top level, folders from outside become sets that follow them, the
    //   last one browsed; audio files change nothing.
    // Anything else (web links) is ignored. True when something was moved, copied, created or
    // handed on to be added.
    bool drop(const std::vector<QUrl>& urls, const std::optional<SetLibrary::Item>& target);

signals:
    void itemsChanged();
    void loadedChanged();
    void browsedChanged();
    void errorChanged();
    void pendingAddChanged();
    void browsePaneChanged();
    // An open was asked for, or one ended (shown, failed or dropped): `isOpening` and
    // `browsing` may have changed.
    void openingChanged();
    // Files dropped on a set that is not open left something out (`SetDocument::importReport`
    // tells it for an open set).
    void importReported(const ImportReport& report);
    // A document the model closed kept its last change elsewhere than its file, or could not
    // keep it, in this run or as the last one ended: what the window should say.
    void closedSetNoticed(const QString& title, const QString& message);

private:
    // One open asked for and not yet done, or a step that waits for the opens before it.
    struct Open {
        std::optional<FileUrl> url;  // none: `step`
        bool loads = false;          // the set becomes the loaded set too
        std::function<void()> step;
    };

    void restore();
    // Says what the end of the last run kept (`Setup::lastRunNotices`), once read.
    QCoro::Task<> sayLastRun();
    // Whether the open sets that showing `url` (as the loaded set too when `loads`) would close
    // may close now (`Setup::mayClose`); `goOn` runs once they may, when they may not yet.
    bool mayReplace(const FileUrl& url, bool loads, std::function<void()> goOn);
    // The rest of the restore once the look for a running engine ended with `client` (none:
    // no engine of this build answered): the engine's playing set adopted, else the rest.
    void finishRestore(std::shared_ptr<EngineClient> client);
    void restoreWithoutEngine();
    // "lastSet", else any set, then the quit snapshot.
    void restoreLastSet();
    // The restore has ended: what was asked meanwhile is done, in order.
    void endRestore();
    // Opens the set at `url` (made the loaded set too when `loads`): queued behind the opens
    // asked before, dropping those it replaces, and read beside the main thread unless open.
    void openSet(const FileUrl& url, bool loads);
    // Runs `step` once every open asked before it is done or dropped (at once when none waits).
    void then(std::function<void()> step);
    // Does what waits, in order, until an open must be read first.
    void advance();
    QCoro::Task<> reading(FileUrl url, std::shared_ptr<bool> wanted);
    // Shows the set at `url`, open already or just read (`read`), as the browsed set (and the
    // loaded set when `loads`).
    void show(const FileUrl& url, bool loads, std::optional<SetDocument::Opened> read, SetDocument::Setup setup);
    // What a document the model opens is made with.
    SetDocument::Setup documentSetup();
    // Writes a new empty set with a random name into `folder` (never replacing a file); its
    // URL, or none with `error` set.
    std::optional<FileUrl> createSetFile(const FileUrl& folder);
    void request(EngineClient& client, const EngineRequest& request);
    void relist();
    void perform(const std::function<void()>& operation);
    void remember();
    void replaceLoaded(const FileUrl& url) { openSet(url, true); }
    void replaceBrowsed(SetDocument* document);
    void setLoaded(SetDocument* document);
    void setBrowsed(SetDocument* document);
    void setItems(std::vector<SetLibrary::Item> items);
    void closeDocument(SetDocument* document);
    std::vector<SetDocument*> openDocuments() const;
    void follow(const FileUrl& from, const FileUrl& to);
    // The rest of `trash` once the open documents' saves have ended.
    void trashSaved(const std::vector<FileUrl>& sets);
    static QString describe(const std::exception& error);
    static QString describe(const std::exception_ptr& error);
    // The open document of `set`, if any.
    SetDocument* openDocument(const FileUrl& set) const;
    // Shows `pending` now, or lines it up behind the question shown.
    void queueAdd(PendingAdd pending);
    // Appends `files` to a closed set file beside the main thread, or hands them to its
    // document when it was opened meanwhile.
    void appendTracks(const std::vector<FileUrl>& files, const FileUrl& set);
    // The background part of an add to a closed set: the set file read, the tags of the new
    // and the present tracks, the duplicate test, then the write or the question.
    QCoro::Task<> addToClosedSet(std::vector<FileUrl> files, FileUrl url);

    Setup setup_;
    FileUrl folder_;
    std::vector<SetLibrary::Item> items_;
    // What the last listing read, so that listing again opens only the set files changed since.
    SetLibrary::ListingCache listingCache_;
    SetDocument* loaded_ = nullptr;
    SetDocument* browsed_ = nullptr;
    std::optional<QString> error_;
    std::optional<PendingAdd> pendingAdd_;
    std::deque<PendingAdd> queuedAdds_;
    BrowsePane browsePane_ = BrowsePane::sets;
    std::unique_ptr<FolderWatcher> watcher_;
    QPointer<QUndoGroup> undoGroup_;
    // Open documents whose file went to the Trash: closing them writes nothing.
    std::set<SetDocument*> trashed_;
    // The opens asked for and not yet done, in order; the first is being read while `reading_`
    // holds its token (set to false when a later open drops it).
    std::deque<Open> opens_;
    std::shared_ptr<bool> reading_;
    // The start-up restore runs; the quit snapshot it read and the loads and browses asked for
    // meanwhile wait with it.
    bool restoring_ = false;
    std::optional<QuitSnapshot> snapshot_;
    std::vector<std::function<void()>> afterRestore_;
    bool closedAll_ = false;
};
