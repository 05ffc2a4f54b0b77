#pragma once

#include "analysis/AnalysisPipeline.h"
#include "app/document/DocumentPlayer.h"
#include "app/document/ImportReport.h"
#include "app/document/PendingImport.h"
#include "app/document/PlaybackRecovery.h"
#include "app/document/Track.h"
#include "app/set/ArrangementEdit.h"
#include "config/AppConfig.h"
#include "config/FileUrl.h"
#include "config/Uuid.h"
#include "engine/SetExporter.h"
#include "feed/ShowTimeline.h"
#include "app/document/SetFileKeeper.h"
#include "platform/GuardedFile.h"
#include "protocol/ShowTimelineBuilder.h"
#include "set/SetFile.h"
#include "set/SetFolder.h"
#include "set/SetLayout.h"
#include "set/SetOrder.h"
#include "set/SetPlan.h"
#include "set/SwapBand.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class DeviceSettings;
class EngineLink;
enum class EngineBusy;
class EnginePlayer;
struct EngineRequest;
struct EngineState;
class FileWatcher;
class FolderWatcher;
class MixSettings;
class ProcessActivity;
class QUndoGroup;
class QUndoStack;
class SourceCache;

// The application's controller of one open set: its tracks in playing order, the set tempo,
// the followed folder, the selection, the error texts shown to the user, the players that
// play the set, and the link between all of these and the set file on disk. One per open
// set; every view, command, MIDI action and remote command that shows, edits or plays a set
// goes through it. Main thread only.
//
// Life cycle: made from a set file (the constructor reads it), `start()`ed once, then used,
// then `close()`d; a closed document is not reused. While started and not closed, every
// change of `tracks`, `tempo` or `folder` that leaves the set file different from the saved
// one is written 1.0 s after the last change (atomically). After `close()`, results of work
// still under way change memory only: nothing is saved, no undo step is registered and the
// players are gone.
//
// The set file is the user's, and other programs change it too (a sync tool bringing another
// computer's version, an editor, a second window on the same folder): after the first read it
// is looked at, read and written beside the main thread by the document's `SetFileKeeper`, and
// while started the document watches it. Whenever the file is found changed since it was last
// read or written here (another file, other bytes), before each save and as soon as the watch
// sees it, the document catches up: with nothing pending, another version is taken in as it
// is (the undo steps of the one before go); with a change pending here, both are kept: the
// other version stays where it is and this one is written as a new set beside it
// ("<name> (edited here)", shortened where the name would be too long), or, where the set's
// folder cannot hold it, in the sets folder or the kept folder of the user's data folder,
// which the document goes on with. Until that new set is written, the change stays pending,
// nothing is written over the other version, and the document tries again. A file renamed or
// moved (found by its identity in its folder, `Setup::lookIn` or the nearest folder above that
// is still there) is followed, as after the set library's own moves; one deleted, or moved out
// of reach, is never made again: it is said, nothing is written while nothing is pending, and
// a change made after is kept as a new set. A file that is not a set any more (damaged, a
// folder in its place) is never written over either, and one another program is still writing
// is looked at again once it is whole. What happens is said in `notices` (a changed file taken
// in as it is, as the user expects, is not). A change that cannot be saved is never dropped:
// closing keeps it as a new set in the first of those places that can hold it, said through
// `Setup::closedNotice` and on standard error; at the end of the run, where nothing shows it
// any more, also in a last place (`Setup::lastResort`) when no other can hold it, and what
// happened goes to `Setup::ended` for the next start to say. A folder that stops answering
// holds none of this past the end of the run: `endRun` gives it up after a short wait and keeps
// the change in the kept folder instead.
//
// Every observed field has a change signal, emitted only when the value changes (`tracks`
// and `preview` always).
class SetDocument : public QObject {
    Q_OBJECT
public:
    // Something the user should know about the set file, said once in the window.
    struct Notice {
        QString title;
        QString message;
        bool operator==(const Notice&) const = default;
    };

    // What a document needs besides its file; the standard one for the application, others
    // for tests.
    struct Setup {
        AppConfig config;
        // The monotonic clock in seconds (the steady clock).
        std::function<double()> monotonicNow;
        // Suspends the calling main-thread task for `seconds` (QCoro::sleepFor).
        std::function<QCoro::Task<>(double seconds)> sleep;
        // Blocking calls run on the background pool: the file's tags and header duration,
        // and its analysis (the shared pipeline with its cache).
        std::function<AnalysisPipeline::TagsAndDuration(const FileUrl&)> readTags;
        std::function<AnalysisPipeline::Outcome(const FileUrl&, bool needsKey)> analyze;
        // The band-swap preferences the document plans with and registers with.
        MixSettings* mixSettings = nullptr;
        // The link the transport starts the engine through and the device settings its
        // players register with; asked on first need.
        std::function<std::shared_ptr<EngineLink>()> engineLink;
        std::function<DeviceSettings&()> deviceSettings;
        // Writes a star rating into a file's tags on the background pool, setting `tagsWritten`
        // once the tags hold it (`writeRating` over the shared pipeline's cache).
        std::function<void(std::int64_t stars, const FileUrl& file, bool& tagsWritten)> writeRating;

        // Playback recovery: the wall clock in seconds since 2001-01-01 00:00:00 UTC (unset:
        // the system clock) and the recovery file (unset: `SetDocument::recoveryFile()`).
        std::function<double()> wallNow;
        std::function<PlaybackRecoveryFile()> recoveryFile;
        // Engine loss: the host clock in seconds (unset: the engine link's).
        std::function<double()> hostNow;
        // Where a set file renamed or moved by another program is looked for, at any depth,
        // besides its own folder (the set library gives its sets folder); also where a new
        // set goes when the set's own folder cannot hold it.
        std::vector<std::filesystem::path> lookIn;
        // The last place for a new set kept for the user ("Ravelmint/Kept Sets" in the user's
        // data folder); empty: none.
        std::filesystem::path keptFolder;
        // What a closed document's last save did, when the user should know it (where its
        // change went, or that it could not be kept); main thread. Unset: only standard error.
        std::function<void(const Notice&)> closedNotice;
        // At the end of the run only: where a change goes that no other place can hold
        // ("Ravelmint/Kept Sets" in the per-user runtime folder, another file system than the
        // user's data); empty: none.
        std::filesystem::path lastResort;
        // What the end of the run did with a change it could not save where it belongs, for
        // the next start to say (`KeptChanges::record`); any thread. Unset: standard error only.
        std::function<void(const Notice&)> ended;
        // Writes a new set kept for the user (tests put failing writers here); unset: the
        // guarded write, which writes only where nothing is.
        std::function<void(GuardedFile& file, std::string_view bytes)> writeNewSet;
        // How a read of a set file another program may be writing waits for it, beside the
        // main thread (the opening read of `read`, the keeper's looks): a file left alone for
        // 2 s is taken as it is, and one still changing after 10 s is being written (looked at
        // again later by the keeper). The constructor's own read keeps the guard's timing.
        GuardedFile::Timing fileTiming{0.05, 2, 10};

        // The compiled-in settings, the steady clock, QCoro's sleep, the shared pipeline,
        // `MixSettings::shared()`, `EngineLink::shared()` and `DeviceSettings::shared()`.
        static Setup standard();
    };

    // The undo snapshot of an arrangement.
    struct Arrangement {
        std::vector<Track> tracks;
        std::optional<double> tempo;
        std::optional<SetFolder> folder;
    };

    // A set file read for a document to open: the guarded file (its file known is what was
    // read) and the set it holds.
    struct Opened {
        GuardedFile file;
        SetFile set;
    };
    // Reads and decodes the set file at `fileURL` for a document, blocking: for a worker, so
    // that a file another program is still writing in place is waited for (as `timing` says)
    // and taken once it is whole. Throws the read error (Files::Failure), GuardedFile::
    // BeingWritten when it was still being written as the patience ran out, JsonCoding::Failure
    // or SetFile::Failure. A stored tempo that is not a finite positive number opens as
    // automatic.
    static Opened read(const FileUrl& fileURL, GuardedFile::Timing timing);

    // Reads and decodes the set file at `fileURL` on the calling thread (a file that looks
    // half-written is waited for up to the guard's own 2 s). Throws as `read`; then no
    // document exists.
    explicit SetDocument(FileUrl fileURL, Setup setup = Setup::standard());
    // A document of the set file `opened` read at `fileURL` (`read`); reads nothing.
    SetDocument(FileUrl fileURL, Opened opened, Setup setup = Setup::standard());
    ~SetDocument() override;

    // The compiled-in settings the documents share.
    static const AppConfig& config();
    // The shared analysis pipeline over the user's analysis cache. Stops the application with
    // "Could not open the analysis cache: …" when the cache folder cannot be made.
    static const AnalysisPipeline& pipeline();

    // Life cycle and saving.

    // Builds the tracks from the saved file, applies tempo and folder, registers with the mix
    // settings and queues tag reading and analysis of every track. Once; later calls do nothing.
    void start();
    // Why a document closes: another set takes its place while the window goes on (what its
    // last save did is said through `Setup::closedNotice`), or the run ends and nothing will
    // show it (a change no other place holds goes to `Setup::lastResort`, and what happened to
    // `Setup::ended`).
    enum class Closing { replaced, runEnds };
    // Saves at once, beside the main thread (a never-started document writes nothing; a change
    // that cannot be written goes to a new set), drops the undo steps and the players. Tag
    // reads and analyses not yet started for the set never start (see `process`); those under
    // way finish and change memory only.
    void close(Closing why = Closing::replaced);
    bool isStarted() const { return started_; }
    bool isClosed() const { return closed_; }

    // The set file of the present state.
    SetFile current() const;
    // The set file as last read or written.
    const SetFile& saved() const { return saved_; }
    // Writes `file` beside the main thread unless it equals `saved()`; a failure lands in
    // `saveError`, and the change is tried again a few seconds later and with the next change.
    void save(const SetFile& file);
    // Cancels a pending delayed save and saves the present state (only while started and open);
    // `then` runs on the main thread once that save, and every file work asked for before, has
    // ended (also when nothing was to be written, and after `close()`).
    void saveNow(std::function<void()> then = {});
    // Writes the present state at `url` and goes on with that file: replacing what is there
    // when `replacing` (the user chose to), else only where nothing is. `done` gets none once
    // written, else why not (main thread).
    void saveAs(const FileUrl& url, bool replacing, std::function<void(std::optional<QString> failure)> done);
    // Why the present change cannot be saved, while it cannot: a change is pending and the
    // last attempt to save it failed. None otherwise.
    std::optional<QString> unsavedReason() const;
    // Whether a change of the started, open document waits to be saved (the present state is
    // not the one last read or written).
    bool hasUnsavedChange() const;
    // Whether file work asked for has not come back yet (a save, a look at the file).
    bool isBusyWithFile() const { return fileWork_ > 0; }
    // Writes the present state at `url` on a worker, without the keeper, for a document whose
    // keeper does not answer (its folder hangs) as it closes: once written the state counts as
    // saved and the document lies at `url`, so its close writes nothing. `done` gets none once
    // written, else why not (main thread). Replaces what is at `url` (the user chose to).
    void saveCopy(const FileUrl& url, std::function<void(std::optional<QString> failure)> done);
    // Waits until the last saves of every document are on disk, at most `seconds`; true when
    // they are.
    static bool finishFileWork(double seconds);
    // The end of the run, whichever way it ends (main thread, once its event loop is over): the
    // change of every document still open (the process ends from inside a library, the X
    // server or the session manager gone, and nothing was closed) goes to its keeper as at a
    // close as the run ends, touching nothing else of the document; then the last saves are
    // waited for up to `SetFileKeeper::answerSeconds`, and what a folder that does not answer
    // still holds up is kept elsewhere (`SetFileKeeper::rescueUnfinished`), waiting as long
    // again at most.
    static void endRun();
    // The folders a new set kept for the user may go to: "Kept Sets" in Ravelmint's data
    // folder, then the last resort in the per-user runtime folder (when there is one).
    static std::vector<std::filesystem::path> keptFolders();
    // Closes like `close()` but writes nothing: for a document whose file went to the Trash
    // while its last save failed, so the file is not brought back.
    void discard();
    // What happened to the set file so far, in order (`noticed` after each).
    const std::vector<Notice>& notices() const { return notices_; }

    // Observed fields.

    const FileUrl& fileURL() const { return fileURL_; }
    // Records a new location (after the set library moved or renamed the file); touches no file.
    void setFileURL(const FileUrl& url);
    const std::vector<Track>& tracks() const { return tracks_; }
    void setTracks(std::vector<Track> tracks);
    const std::optional<double>& tempo() const { return tempo_; }
    // Sets the tempo directly: no undo step (see `setTempo(bpm, continuing)`).
    void setTempo(std::optional<double> tempo);
    const std::optional<SetFolder>& folder() const { return folder_; }
    void setFolder(std::optional<SetFolder> folder);
    // The selected entries. Only entries of the set: `setTracks` drops the ids of entries it
    // removes (edits, undo and redo, folder changes all go through it), emitting
    // `selectionChanged` after `tracksChanged`.
    const std::set<Uuid>& selection() const { return selection_; }
    void setSelection(std::set<Uuid> selection);
    const std::optional<Track>& preview() const { return preview_; }
    void setPreview(std::optional<Track> preview);
    // The duplicates question asked now. Imports that end while it waits (with duplicates or
    // without) wait in line behind it, in the order they were asked, and each is checked
    // against the set when its turn comes: no import is lost to a later one.
    const std::optional<PendingImport>& pendingImport() const { return pendingImport_; }
    // The window sets none to drop the question; the next waiting import follows. A value
    // replaces the question asked now.
    void setPendingImport(std::optional<PendingImport> pending);
    // Imports waiting behind `pendingImport`.
    std::size_t importsWaiting() const { return waitingImports_.size(); }
    // What the last import left out, for the window to say; each import replaces it, and
    // takes it back when it left nothing out, but the words of imports that ran beside it
    // are joined, not replaced or taken back.
    const std::optional<ImportReport>& importReport() const { return importReport_; }
    void setImportReport(std::optional<ImportReport> report);
    const std::optional<QString>& saveError() const { return saveError_; }
    void clearSaveError();

    // The band-swap preferences the document plans with; none when it plans with lows only.
    MixSettings* mixSettings() const { return setup_.mixSettings; }
    // The effective tempo: `tempo`, else `medianTempo`, else the empty-set tempo (124).
    double effectiveTempo() const;
    // The planned layout of the present tracks at the effective tempo. Planned when first read
    // after a change, and then only from just before the tracks that changed as far as the
    // change reaches; the reference is good until the next change of the tracks, the tempo or
    // the band-swap preferences.
    const SetLayout& layout() const;
    // The same layout, shared: it never changes, a change of the set makes a new one.
    std::shared_ptr<const SetLayout> sharedLayout() const;
    // The layout as players play it (`SetLayout::playable`), shared likewise.
    std::shared_ptr<const SetLayout> playableLayout() const;
    // The show of the playable layout, shared likewise; each track's part is made again only
    // when its placement (other than a move by whole bars) or what the show says of it changed.
    std::shared_ptr<const ShowTimeline> playableShow() const;
    // The suggested tempo of the analysed tracks' beat-grid tempos, absent without any.
    std::optional<double> medianTempo() const;
    // The planner call shared by `layout` and `layout(applying:)`.
    SetLayout layout(const std::vector<Track>& tracks, double bpm) const;
    static SetLayout layout(const std::vector<Track>& tracks, double bpm, const SwapBands& swapBands,
                            std::int64_t phraseBars);
    // The layout the monitor plays while `preview` is set (the previewed track alone).
    std::optional<SetLayout> previewLayout() const;
    // The show the visuals feed publishes for `layout` (a layout of this document's tracks).
    ShowTimeline show(const SetLayout& layout) const;

    // Players. The transport fills them; while `holdsLayout` no layout is sent to them.

    const std::shared_ptr<DocumentPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<DocumentPlayer> player) { player_ = std::move(player); }
    const std::shared_ptr<DocumentPlayer>& monitor() const { return monitor_; }
    void setMonitor(std::shared_ptr<DocumentPlayer> monitor) { monitor_ = std::move(monitor); }
    bool holdsLayout() const { return holdsLayout_; }
    void setHoldsLayout(bool holds) { holdsLayout_ = holds; }
    // Sends the present layout and show to the main player, the preview or set layout to the
    // monitor.
    void syncPlayer();

    // Transport (SetDocumentTransport.cpp). Starts and moves pass `runTransport`; failures
    // land in `playbackError`. The transport player is the monitor in monitor mode (playing
    // the preview layout while a track is previewed), else the main player; each is made on
    // first need. Nothing here waits for the engine to start: an action that needs a player while no
    // engine connection is held starts the engine (off the main thread) and runs once it
    // answered, in the order the actions were asked for, unless the document closed
    // meanwhile; when the engine does not start, the action does not run and its reason lands
    // in `playbackError`.

    bool isPlaying() const { return isPlaying_; }
    bool isMonitoring() const { return isMonitoring_; }
    const std::set<Uuid>& nowPlaying() const { return nowPlaying_; }
    const std::set<Uuid>& played() const { return played_; }
    const std::optional<QString>& playbackError() const { return playbackError_; }
    void clearPlaybackError();
    void setPlaybackError(const QString& message);

    // Pauses a playing transport player, else plays from the bar under its playhead (from 0
    // at or past the end).
    void togglePlayback();
    // Moves to the whole bar nearest `seconds`, limited to the set.
    void seek(double seconds);
    void seek(const Uuid& toStartOf);
    void play(const Uuid& fromStartOf);
    // Whole bars, negative backwards: a sounding player jumps relatively.
    void move(std::int64_t byBars);
    void moveToTrack(bool forward);
    // Refreshes `isPlaying` and `isMonitoring` from the latest engine state.
    void refreshTransport();
    // The views' periodic tick: `nowPlaying`, `played`, played time, then a refresh.
    void playbackTick();
    // The main player's position in seconds (0 without one).
    double currentTime() const;
    // The transport player's position in seconds and whether it plays.
    double transportTime() const;
    bool transportIsPlaying() const;
    // The transport player was asked to play and is silent where an entry cannot sound yet:
    // at a start, where it was started, or in the middle of the set; until the entry there is
    // analysed and decoded (the latest engine state).
    bool transportIsPreparing() const;
    // A transport action waits for the engine to start (it runs once the engine answers).
    bool transportWaitsForEngine() const { return engineWaits_ > 0; }
    // The main player's queued jump as a bar.
    std::optional<double> pendingPlayheadBar() const;
    // The main player, made and sent its settings, layout and show on first need over the
    // link's connection to a running engine (never starting one); none after a failure, which
    // lands in `playbackError`.
    std::shared_ptr<DocumentPlayer> ensurePlayer();
    // Runs a start or move; its failure lands in `playbackError`; a start from silence is
    // counted.
    void runTransport(const std::function<void()>& action);

    // Editing and undo. Every operation ends with `syncPlayer()`; user changes register one
    // undo step each (a continuing change of the same name joins the open step).

    // The document's undo stack; its steps are registered once it is in a window's group.
    QUndoStack* undoStack() const;
    // The window hands the document over: its stack joins `group` (null: leaves it).
    void setUndoGroup(QUndoGroup* group);

    void apply(const ArrangementEdit& edit, bool continuing);
    static std::vector<Track> applying(const ArrangementEdit& edit, std::vector<Track> tracks);
    SetLayout layout(const ArrangementEdit& applying) const;
    void edit(const Uuid& id, const QString& name, const ArrangementEdit::Change& change);
    void remove(const std::set<Uuid>& ids);
    void move(const std::set<Uuid>& ids, const std::optional<Uuid>& before);
    void moveToStart(const std::set<Uuid>& ids);
    void move(const std::set<std::size_t>& fromOffsets, std::size_t toOffset);
    void order(const std::set<Uuid>& ids, SetOrder::Criterion criterion);
    void split(const Uuid& id, std::int64_t atBar);
    void setTempo(double bpm, bool continuing);
    void applyMedianTempo();

    // Import and analysis.

    // Imports files, folders and playlists at a list position (absent: the end). Returns at
    // once. A set that closes meanwhile ends it: no further tags are read and nothing is
    // inserted. What it left out lands in `importReport` once the items are scanned.
    // Duplicates hold the import in `pendingImport` for the user's answer.
    void importItems(const std::vector<FileUrl>& items, std::optional<std::int64_t> at);
    // Inserts the held import, all of it or without the duplicates; the next waiting import
    // follows.
    void resolveImport(bool skippingDuplicates);
    // Reads the tags of new tracks, at most `maxConcurrentTracks` at once, and returns them in
    // input order with tags, duration and status (analyzing or failed) filled in. Once
    // `wanted` (if given) says no, no further read starts: the tracks not read yet come back
    // as they went in.
    static QCoro::Task<std::vector<Track>> readingTags(std::vector<Track> tracks, Setup setup,
                                                       std::function<bool()> wanted = {});
    // Queues a tag-reading pass and then an analysis pass for these tracks, after every pass
    // queued before. Returns at once. When the last queued pass ends, the memory the
    // analyses freed goes back to the system (on the background pool) before the queue counts
    // as idle. Work follows what is open: a closed document queues nothing, and a pass reads
    // or analyses a track only while the document is open and the track still in the set and
    // waiting for that step; once the set closes (or the track leaves it, or its import is
    // undone, or it fails meanwhile) nothing more starts for it. What started finishes, an
    // analysis's result cached for later.
    void process(const std::vector<Uuid>& ids);
    // Tracks reading or analysing.
    std::int64_t pendingCount() const;
    // The message a failed track shows for `error`.
    static QString describe(const std::exception_ptr& error);
    // Who found a file unreadable: the engine, when it was to sound it, or another reader
    // (the mix export).
    enum class Reader { engine, other };
    // `file` could not be read when the engine or the mix export needed it (moved, deleted,
    // unmounted, damaged): every track of it that has not failed yet fails with `message`,
    // and the set is planned and sent to the players anew, those tracks taking no time. Found
    // by another reader while the main player sounds a track of it, the engine plays on from
    // what it holds: those tracks stay in the playing set and fail once playback stops, and
    // the mix export leaves them out meanwhile.
    void markUnreadable(const FileUrl& file, const QString& message, Reader foundBy = Reader::engine);
    // Resolves when every pass queued so far has ended (tests, quit).
    QCoro::Task<> idle();

    // Monitor mode and previews (SetDocumentMonitor.cpp). The monitor player plays on the
    // monitor output and follows the main player's bar phase. It is made on first need and
    // kept until the document closes or the engine is lost; outside monitor mode it is paused
    // and silent. Failures land in `playbackError`.

    bool monitorMode() const { return monitorMode_; }
    // On: makes the monitor when needed (a new one is cued at the bar after the main playhead,
    // one kept from before stays where it was), makes it heard and counts "monitor". Off:
    // pauses and silences the monitor and ends a preview. Setting the present value does
    // nothing.
    void setMonitorMode(bool on);
    struct MonitorHead {
        double bar = 0;
        bool isPlaying = false;
        bool operator==(const MonitorHead&) const = default;
    };
    // The monitor's bar and whether it plays, in monitor mode without a preview; else none
    // (the timeline then follows the main playhead).
    std::optional<MonitorHead> monitorHead() const;
    // Under the same conditions, the monitor's queued jump as a bar; none without one.
    std::optional<double> pendingMonitorHeadBar() const;
    // Previews the set track `id` from the start of its placement; unknown ids do nothing.
    void previewTrack(const Uuid& id);
    // Previews a track outside the set, planned alone, from its first drop in its cue range,
    // else its first groove there, else its cue in. Nothing happens when the planner places
    // no entry for it.
    void preview(const Track& track);
    // Previews `track` as the placed entry `as` from track bar `fromBar` (none: the section
    // rule above). Turns monitor mode on without counting it as such.
    void preview(const Track& track, const PlacedEntry& as, std::optional<std::int64_t> fromBar);
    // Ends any preview and plays the transition into the set track `into` on the monitor.
    void previewTransition(const Uuid& into);
    // Puts the monitor back on the set, paused at the bar after the main playhead; monitor
    // mode stays on. Does nothing without a preview.
    void endPreview();
    // The monitor player, made on first need (after the main player, which it follows) as
    // `ensurePlayer` makes that one; none without a usable monitor output or after a failure.
    std::shared_ptr<DocumentPlayer> ensureMonitor();
    // The track bar a preview of `placed` starts at when no bar is given: the first drop
    // section starting in its cue range, else the first such groove, else its cue in.
    static std::int64_t previewStartBar(const TrackAnalysis& analysis, const PlacedEntry& placed);

    // Playback recovery and quit snapshot (SetDocumentRecovery.cpp).

    // Ravelmint/playback.json in the user's data folder; throws when the folder cannot be made.
    static PlaybackRecoveryFile recoveryFile();
    // Seconds since 2001-01-01 00:00:00 UTC by the system clock.
    static double systemWallNow();
    // Called on every transport refresh and at close: rewrites the record at most once per
    // save interval while the main player sounds; ends it (and `resumes`) once it stops. The
    // file is written by `RecoveryWriter::shared()`, beside the main thread; a failure lands in
    // `playbackError` when it comes.
    void recordPlayback();
    // Called with it: begins the "Plays a set" activity when the main player plays, ends it
    // when it stops.
    void holdWhilePlaying();
    // At launch: the record left by a playback that ended abruptly, counted as one more resume
    // and written back; none (and the file removed) when there is none or it may not resume.
    static std::optional<PlaybackRecovery> claimRecovery();
    static std::optional<PlaybackRecovery> claimRecovery(const PlaybackRecoveryFile& file, double now,
                                                         const AppConfig::Recovery& config);
    // Once the queue has ended, plays from the record's bar advanced to now, unless the main
    // player already plays; otherwise removes the recovery file. Returns at once.
    void resume(const PlaybackRecovery& record);
    // Once the queue has ended, moves the main player to `bar` without playing. Returns at once.
    void restorePlayhead(double bar);
    // Applies a quit snapshot of this set: the timeline to restore and the playhead.
    void restore(const QuitSnapshot& snapshot);
    std::int64_t resumes() const { return resumes_; }
    const std::optional<TimelinePosition>& restoredTimeline() const { return restoredTimeline_; }
    void setRestoredTimeline(std::optional<TimelinePosition> position) { restoredTimeline_ = position; }
    // The timeline's position as it last reported it for this document (the quit snapshot
    // keeps it); a plain field, not observed.
    const std::optional<TimelinePosition>& timelinePosition() const { return timelinePosition_; }
    void setTimelinePosition(std::optional<TimelinePosition> position) { timelinePosition_ = position; }

    // Engine loss and adoption (SetDocumentEngineLoss.cpp).

    // Takes over the main player of an engine still playing this set: nothing is sent to it
    // until the queue has ended, then the present layout and show once.
    void adopt(std::shared_ptr<EnginePlayer> player);
    // The engine connection ended; `state` is the last one it received. Drops the players,
    // leaves previews, and resumes a sounding playback on a new engine when allowed. A busy
    // engine waited for is said to be gone.
    void engineLost(const std::optional<EngineState>& state);
    // The engine was busy (see `EngineBusy`): while it is waited for, `playbackError`
    // says so; once it has answered, that goes and the transport follows the engine's state;
    // when it was given up, `playbackError` says it stopped answering.
    void engineBusy(EngineBusy busy);
    // Hands `link`'s loss reports to `document`'s `engineLost`, its busy reports to
    // `engineBusy`, and the files its engine could not read to `markUnreadable`, each on a
    // later turn of the main thread (so a loss noticed inside an operation never runs inside
    // it), while the document exists and is open. Replaces the link's earlier route; null
    // removes it.
    static void routeEngineLoss(EngineLink& link, SetDocument* document);

    // Star ratings (SetDocumentRatings.cpp). A rating lives in the file's tags: it shows at
    // once, the file is written in the background, one write after another.

    // Rates the track (stars limited to 0...3) and every other track of its file. Ignores
    // unknown ids, files the tag writer cannot rate and unchanged ratings.
    void rate(const Uuid& id, std::int64_t stars);
    const std::optional<QString>& ratingError() const { return ratingError_; }
    void clearRatingError();
    // Writes `stars` into the file's tags, keeping the file's cached analyses with it.
    // `tagsWritten` becomes true once the tags hold the rating, so a later failure of the
    // cache bookkeeping can be told from a failed write.
    static void writeRating(std::int64_t stars, const FileUrl& file, const std::optional<AnalysisCache>& cache,
                            bool& tagsWritten);
    // Resolves when every rating write started so far has ended (tests).
    QCoro::Task<> ratingsIdle();

    // Mix and playlist export (SetDocumentExport.cpp).

    // The decoded tracks the offline mix export shares.
    static const std::shared_ptr<SourceCache>& sources();
    // A set with tracks, none pending, and no mix export running.
    bool canExport() const;
    // Asks the export panel for a destination and renders the mix there in the background.
    void exportMix(SetExporter::Format format);
    // The fraction of the running mix export; absent when none runs.
    const std::optional<double>& exportProgress() const { return exportProgress_; }
    bool isExporting() const { return exportRun_ != nullptr; }
    // Stops the running mix export at its next progress report; no file and no message remain.
    void cancelExport();
    const std::optional<QString>& exportError() const { return exportError_; }
    void clearExportError();
    // Asks the export panel for a destination and writes the tracks there as an M3U8 playlist.
    void exportPlaylist();
    const std::optional<QString>& playlistExportError() const { return playlistExportError_; }
    void clearPlaylistExportError();
    // Renders `layout` into `destination` (blocking) and hands `report` each new thousandth of
    // progress; throws ExportCancelled once `cancelled` is set.
    struct ExportCancelled : std::exception {
        const char* what() const noexcept override { return "The export was cancelled"; }
    };
    static void exportMixFile(const SetLayout& layout, SetExporter::Format format, const FileUrl& destination,
                              std::shared_ptr<SourceCache> sources, float compressorAmount, bool antiPumping,
                              const AppConfig& config, const std::function<void(double)>& report,
                              const std::atomic<bool>& cancelled);

signals:
    void fileURLChanged();
    void tracksChanged();
    void tempoChanged();
    void folderChanged();
    void selectionChanged();
    void previewChanged();
    void pendingImportChanged();
    void importReportChanged();
    void saveErrorChanged();
    void isPlayingChanged();
    void isMonitoringChanged();
    void monitorModeChanged();
    void nowPlayingChanged();
    void playedChanged();
    void playbackErrorChanged();
    // `transportIsPreparing` or `transportWaitsForEngine` changed, as of the last refresh.
    void preparingChanged();
    void ratingErrorChanged();
    void exportProgressChanged();
    void exportErrorChanged();
    void playlistExportErrorChanged();
    void noticed();

private:
    friend class ArrangementStep;
    struct UpdateBatch;

    void storeSaved();
    QCoro::Task<> delayedSave(std::uint64_t generation);
    // The set file (SetDocumentFile.cpp). Reads and decodes the set file (it becomes the file
    // known). Throws as `read`.
    static SetFile readSetFile(GuardedFile& file);
    SetFileKeeper::Setup keeperSetup() const;
    // Hands the keeper a request with the document's present knowledge; `done` (if any) runs
    // on the main thread with its outcome once the document has taken it in (also when the
    // document is gone by then).
    struct Ask {
        std::function<void(const SetFileKeeper::Outcome&)> done;
        std::filesystem::path target;  // saveAs
        bool replaces = false;         // saveAs
        bool retry = false;            // a retry of a failed save
        bool ending = false;           // close: the run ends
    };
    void askKeeper(SetFileKeeper::Request::Kind kind, std::optional<SetFile> ours, Ask ask);
    void askKeeper(SetFileKeeper::Request::Kind kind, std::optional<SetFile> ours);
    // The watch saw a change: looks at the file (one look at a time; one more after it when
    // the watch saw more meanwhile).
    void lookAtFile();
    void takeOutcome(const SetFileKeeper::Outcome& outcome, bool retry);
    // The file now lies at `url` as the keeper found or made it: the location changes, the
    // keeper is not told again.
    void followFile(const FileUrl& url);
    void saveFailed(const QString& message, bool retry);
    // Tries the pending change again after a while, once.
    void retryLater();
    QCoro::Task<> retrying();
    // Takes another version of the set in as the document's state.
    void takeIn(const SetFile& theirs);
    void notice(const QString& title, const QString& message);
    // Says it unless `said`, which it sets; the state it says is left when `said` is cleared.
    void noticeOnce(bool& said, const QString& title, const QString& message);
    void watchFile();
    Arrangement snapshot() const;
    void restore(const Arrangement& arrangement);
    void registerUndo(Arrangement before, const QString& name);
    void perform(const QString& name, bool continuing, const std::function<void()>& change);
    void performStep(const QString& name, const std::function<void()>& change);
    void insert(std::vector<Track> tracks, std::optional<std::int64_t> at);
    void fixAutomaticTempo();
    // Fails the tracks of the files found unreadable while they sounded.
    void failUnreadableLater();
    void orderFolderIfNeeded();
    void syncFolder();
    std::shared_ptr<DocumentPlayer> transportPlayer();
    // Runs `action` once the players it acts on can be made: at once when they exist (the
    // monitor too, for `monitor`) or the link holds a connection; else once a start of the
    // engine beside the main thread answered, unless the document closed meanwhile. When the
    // start fails, its reason lands in `playbackError` and `failed` runs instead (if given).
    // Without a usable monitor output a monitor action only says so.
    void withEngine(bool monitor, std::function<void()> action, std::function<void()> failed = {});
    // Asks the engine the link is connected to for a new player. Throws the engine's failure
    // (`closed` without a connection); any reply but `created` sets `notMade` in
    // `playbackError` and gives none.
    std::shared_ptr<EnginePlayer> createPlayer(const EngineRequest& request, const QString& notMade);
    // Without a usable monitor output: says so in `playbackError` and returns false.
    bool monitorOutputUsable();
    // `preview(track, as, fromBar)` once the engine answers.
    void previewNow(const Track& track, const PlacedEntry& as, std::optional<std::int64_t> fromBar);
    SetLayout transportLayout() const;
    // The placed entry of `id` in `layout`; none when it has none.
    static const PlacedEntry* placed(const SetLayout& layout, const Uuid& id);
    // Through the transport gate: a jump to `seconds` for a playing player, else a start there;
    // then a refresh.
    void playOrMove(DocumentPlayer& player, double seconds);
    // `bar` limited to `layout`: 0...totalBars − 1, and 0 for an empty layout.
    static double limited(double bar, const SetLayout& layout);
    // The whole bar at or after the main playhead, limited to the set's layout.
    double barAfterPlayhead(const SetLayout& layout) const;
    // Adds the monitor to the device settings' heard monitors or takes it out, and sends its
    // gains.
    void setListening(bool listening);
    // Emits `preparingChanged` when the transport's waiting changed since it was last noted.
    void notePreparing();
    void setMonitorModeValue(bool on);
    double barBase(DocumentPlayer& player, double barDuration);

    double wallNow() const;
    PlaybackRecoveryFile playbackFile() const;
    // Where a failed write of the recovery record goes: `playbackError`, while the document lives.
    RecoveryWriter::Failed recoveryFailed();
    QCoro::Task<> resuming(PlaybackRecovery record);
    QCoro::Task<> restoringPlayhead(double bar);
    QCoro::Task<> releasingLayout();

    // An import whose tags are read, waiting for the question before it to be answered.
    struct WaitingImport {
        std::uint64_t asked;  // the order it was asked in
        std::vector<Track> tracks;
        std::optional<std::int64_t> index;
    };
    QCoro::Task<> importTask(std::vector<FileUrl> items, std::optional<std::int64_t> at, std::uint64_t asked);
    // Says what an import asked when `reportsBefore` reports had been said left out.
    void sayImport(std::optional<ImportReport> report, std::uint64_t reportsBefore);
    // Inserts `import`, or holds it for the question, or lets it wait when a question waits.
    void takeImport(WaitingImport import);
    // Holds `import` for the question when it meets duplicates of the set, else inserts it.
    void holdOrInsert(WaitingImport import);
    // Takes the waiting imports in turn until one holds a question or none is left.
    void takeWaitingImports();
    QCoro::Task<> pass(std::shared_ptr<QCoro::Task<>> predecessor, std::vector<Uuid> ids, std::uint64_t number);
    QCoro::Task<> readTags(std::vector<Uuid> ids);
    QCoro::Task<> analyze(std::vector<Uuid> ids);
    // Whether the track with an id is still to be worked on by a pass step: the document lives
    // and is open, and the track is in the set with status `step`.
    std::function<bool(const Uuid&)> stillPending(Track::Status::Kind step);
    // Adds a change; a batch that was empty is applied 0.1 s later unless applied before, so a
    // result never waits for the next one.
    void add(const std::shared_ptr<UpdateBatch>& batch, const Uuid& id, std::function<void(Track&)> change);
    void flushIfDue(UpdateBatch& batch);
    void apply(UpdateBatch& batch);
    QCoro::Task<> flushLater(std::shared_ptr<UpdateBatch> batch, std::uint64_t flushes);
    // The tracks the transport waits on, analysed first: those at the main playhead (where
    // Play starts, or where a queued jump goes) and the one after them; without a main
    // player, the set's first two that can sound. Those at the playhead are analysed at the
    // default priority (Play waits on them now), everything else as background work.
    struct AwaitedTracks {
        std::vector<Uuid> atPlayhead;
        std::optional<Uuid> next;
        bool contains(const Uuid& id) const;
    };
    AwaitedTracks awaitedTracks();

    // What the show says of a track, and whether a part of the show says that (a part left out
    // says nothing).
    static ShowTimelineBuilder::TrackInfo showInfo(const Track& track);
    static bool shows(const std::optional<ShowTrack>& part, const ShowTimelineBuilder::TrackInfo& info);
    // Records that the tracks changed: all but the first `unchangedFront` and the last
    // `unchangedBack` of them (in the tracks before and after the change alike).
    void changedTracks(std::size_t unchangedFront, std::size_t unchangedBack);
    SwapBands swapBands() const;
    // The position of the track with this id; none for none.
    std::optional<std::size_t> indexOf(const Uuid& id) const;
    // Positions by track id, made on first need after the tracks changed.
    mutable std::unordered_map<Uuid, std::size_t> indexes_;

    // What was planned from the tracks, kept until they, the tempo or the band-swap
    // preferences change (SetDocument.cpp).
    struct Planning {
        std::optional<SetPlan> plan;
        // The tracks the plan was made from are the present ones but for those between the
        // first `unchangedFront` and the last `unchangedBack`.
        std::size_t unchangedFront = 0;
        std::size_t unchangedBack = 0;
        std::shared_ptr<const SetLayout> playable;
        std::shared_ptr<const ShowTimeline> show;
        std::optional<std::optional<double>> median;
        // The part each entry had in the last show made, by entry: the placement and the
        // analysis it was made from, the title, artist, key and energy it shows.
        struct ShownTrack {
            PlacedEntry placed;
            std::shared_ptr<const TrackAnalysis> analysis;
            std::optional<ShowTrack> track;
        };
        std::unordered_map<Uuid, ShownTrack> shown;
    };
    mutable Planning planning_;

    Setup setup_;
    FileUrl fileURL_;
    std::vector<Track> tracks_;
    std::optional<double> tempo_;
    std::optional<SetFolder> folder_;
    std::set<Uuid> selection_;
    std::optional<Track> preview_;
    std::optional<PendingImport> pendingImport_;
    std::vector<WaitingImport> waitingImports_;  // in the order asked
    std::uint64_t importsAsked_ = 0;
    std::optional<ImportReport> importReport_;
    std::uint64_t importReports_ = 0;  // reports said by imports
    std::optional<QString> saveError_;

    std::shared_ptr<QCoro::Task<>> queue_;
    std::uint64_t passesQueued_ = 0;
    std::shared_ptr<DocumentPlayer> player_;
    std::shared_ptr<DocumentPlayer> monitor_;
    bool monitorMode_ = false;
    bool holdsLayout_ = false;
    bool isPlaying_ = false;
    bool isMonitoring_ = false;
    // Held while the main player plays, so the computer does not sleep mid-set.
    std::unique_ptr<ProcessActivity> playing_;
    std::set<Uuid> nowPlaying_;
    std::set<Uuid> played_;
    std::optional<QString> playbackError_;
    std::optional<double> lastPlayingTick_;
    // Transport actions waiting for the engine to start; whether the transport waited at the
    // last note.
    int engineWaits_ = 0;
    bool preparingNoted_ = false;
    std::uint64_t saveGeneration_ = 0;
    bool started_ = false;
    bool closed_ = false;
    std::optional<QString> openChange_;
    QUndoStack* undoStack_ = nullptr;
    QPointer<QUndoGroup> undoGroup_;
    // The set as last read, written or taken in, and the keeper of its file.
    SetFile saved_;
    std::shared_ptr<SetFileKeeper> keeper_;
    std::uint64_t keeperGeneration_ = 0;  // the keeper's writes heard of
    std::uint64_t movesSent_ = 0;         // new locations handed to the keeper
    std::int64_t fileWork_ = 0;           // requests whose outcome has not come back
    bool looking_ = false;                // a look at the file is under way
    bool lookAgain_ = false;              // and the watch saw a change since
    bool retrying_ = false;               // a retry of the pending change waits
    std::optional<QString> failure_;      // why the last save of the pending change failed
    std::unique_ptr<FileWatcher> fileWatcher_;
    bool gone_ = false;            // the file was deleted outside, and said so
    bool unreadableSaid_ = false;  // the file is not a set now, and said so
    std::vector<Notice> notices_;

    // Playback recovery.
    std::optional<double> lastRecorded_;
    std::int64_t resumes_ = 0;
    std::optional<TimelinePosition> restoredTimeline_;
    std::optional<TimelinePosition> timelinePosition_;

    // Star ratings.
    struct RatingFile {
        std::int64_t pending = 0;  // writes started and not yet ended
        std::int64_t holds = 0;    // the stars the file holds, as far as the writes know
    };
    void setRating(std::int64_t stars, const FileUrl& file);
    QCoro::Task<> ratingWrite(std::shared_ptr<QCoro::Task<>> predecessor, std::int64_t stars, FileUrl file,
                              QString name);
    std::shared_ptr<QCoro::Task<>> ratings_;
    std::map<FileUrl, RatingFile> ratingFiles_;
    std::optional<QString> ratingError_;

    // Mix and playlist export.
    struct ExportRun {
        // Shared with the exports under way (`ExportsUnderWay`) until its render returns.
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<QCoro::Task<>> task;
    };
    QCoro::Task<> exportTask(std::shared_ptr<ExportRun> run, SetLayout layout, SetExporter::Format format,
                             FileUrl destination, float compressorAmount);
    void setExportProgress(std::optional<double> progress);
    std::shared_ptr<ExportRun> exportRun_;
    std::optional<double> exportProgress_;
    std::optional<QString> exportError_;
    std::optional<QString> playlistExportError_;

    // Folder following (SetDocumentFolder.cpp).
    struct FolderRun {
        bool cancelled = false;
        bool sleeping = false;
        std::shared_ptr<QCoro::Task<>> task;
    };
    QCoro::Task<> folderTask(std::shared_ptr<FolderRun> run, std::shared_ptr<FolderRun> predecessor, SetFolder folder);
    void applyFolderChanges(const SetFolder::Changes& changes);
    void followFolder();
    void stopFollowingFolder();
    std::unique_ptr<FolderWatcher> folderWatcher_;
    std::shared_ptr<FolderRun> folderSync_;
    bool holdsRemovals_ = false;

    // Files found unreadable by another reader while the main player sounded a track of them,
    // with their message: they fail once playback stops.
    std::map<FileUrl, std::string> unreadableLater_;
};
