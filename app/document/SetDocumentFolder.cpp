/*
 * Keeps the set's tracks in step with a folder on disk. A watcher event or the end of a settle
 * delay calls syncFolder, which starts a new run and cancels the one before it through the shared
 * folderSync_. The run scans in the background, then compares the result with the tracks and
 * applies what was added or removed. New tracks go to the processing queue, and once none is
 * pending the folder is marked as ordered.
 */
#include "app/document/SetDocument.h"

#include "app/document/FolderWatcher.h"
#include "app/document/ForEachConcurrently.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <unordered_map>

void SetDocument::followFolder() {
    if (folder_) {
        QPointer<SetDocument> self(this);
        folderWatcher_ = FolderWatcher::make(folder_->url.path(), setup_.config.library.watchLatency, [self] {
            if (self) self->syncFolder();
        });
    }
    syncFolder();
}

void SetDocument::stopFollowingFolder() {
    // Cancelling only sets a flag: a run under way ends at its next check after an await.
    folderWatcher_.reset();
    if (folderSync_) folderSync_->cancelled = true;
}

void SetDocument::syncFolder() {
    if (!folder_ || closed_) return;
    auto predecessor = folderSync_;
    auto run = std::make_shared<FolderRun>();
    folderSync_ = run;
    run->task = std::make_shared<QCoro::Task<>>(folderTask(run, std::move(predecessor), *folder_));
}

QCoro::Task<> SetDocument::folderTask(std::shared_ptr<FolderRun> run, std::shared_ptr<FolderRun> predecessor,
                                      SetFolder folder) {
    QPointer<SetDocument> self(this);
    // The run holds this task, so the task lets go of its run when it ends; otherwise each would
    // keep the other, and both would stay in memory for good.
    const auto releaseRun = qScopeGuard([&run] { run.reset(); });
    const double settle = setup_.config.library.folderSettle;
    if (predecessor) {
        predecessor->cancelled = true;
        // A predecessor asleep ends by itself when it wakes; one still scanning is waited for,
        // so only one scan runs at a time.
        if (!predecessor->sleeping && predecessor->task) co_await *predecessor->task;
    }
    if (run->cancelled || !self) co_return;
    auto scanning = inBackground<std::optional<SetFolder::Scan>>(
        [folder, settle] { return folder.scan(std::chrono::system_clock::now(), settle); });
    auto scanned = co_await scanning;
    // The document, its folder or this run may have gone during the scan. An empty scan result
    // also ends here, leaving the tracks as they are.
    if (!self || run->cancelled || !self->folder_ || !scanned.value || !*scanned.value) co_return;
    const SetFolder::Scan& scan = **scanned.value;
    if (self->folderWatcher_) self->folderWatcher_->rewatch();

    // Folder and tracks are read afresh, as both may have changed while the scan ran.
    SetFolder present = *self->folder_;
    std::vector<FileUrl> entries;
    entries.reserve(self->tracks_.size());
    for (const Track& track : self->tracks_) entries.push_back(track.entry.file);
    const SetFolder::Changes changes = present.sync(entries, scan.files, scan.settling, scan.unlisted);
    if (present != *self->folder_) self->setFolder(present);
    self->applyFolderChanges(changes);

    if (scan.settling.empty()) co_return;
    // Lets a newer run start without waiting out this sleep.
    run->sleeping = true;
    auto sleeping = self->setup_.sleep(settle);
    co_await sleeping;
    run->sleeping = false;
    // The new run finds this one awake as its predecessor and waits for it, which ends once this
    // call returns.
    if (self && !run->cancelled) self->syncFolder();
}

void SetDocument::applyFolderChanges(const SetFolder::Changes& changes) {
    const bool playing = player_ && isPlaying_;
    std::unordered_map<Uuid, std::int64_t> starts;
    double position = 0;
    if (playing) {
        const std::shared_ptr<const SetLayout> held = sharedLayout();
        const SetLayout& planned = *held;
        // Seconds become bars of four beats, to compare with startBar: 60 s at 120 bpm gives 60 *
        // 120 / 240 = 30.
        position = currentTime() * planned.bpm / 240.0;
        for (const PlacedEntry& placed : planned.entries) starts.emplace(placed.id, placed.startBar);
    }
    std::set<Uuid> removed;
    bool held = false;
    for (const Track& track : tracks_) {
        if (!changes.removed.count(track.entry.file)) continue;
        // A track without a place in the layout has no start and is removed even while playing. At
        // position 30, one starting at bar 32 goes and one at bar 30 is held.
        const auto start = starts.find(track.id());
        // While playing, a track that has started or already played stays for now.
        if (!playing || start == starts.end() || position < double(start->second))
            removed.insert(track.id());
        else
            held = true;
    }
    // Set before the early return, so that an earlier hold is also cleared when nothing changes.
    holdsRemovals_ = held;
    std::vector<Track> fresh;
    for (const FileUrl& file : changes.added) {
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = file;
        fresh.push_back(Track::reading(std::move(entry)));
    }
    if (removed.empty() && fresh.empty()) return;

    openChange_.reset();
    std::vector<Track> next;
    next.reserve(tracks_.size() + fresh.size());
    for (const Track& track : tracks_)
        if (!removed.count(track.id())) next.push_back(track);
    std::vector<Uuid> ids;
    for (Track& track : fresh) {
        ids.push_back(track.id());
        next.push_back(std::move(track));
    }
    setTracks(std::move(next));
    syncPlayer();
    // Comes after setTracks, because the queue looks the ids up in tracks_.
    if (!ids.empty()) process(ids);
}

void SetDocument::orderFolderIfNeeded() {
    if (!folder_ || folder_->isOrdered) return;
    if (tracks_.empty() || pendingCount() > 0) return;
    // While playing the order is left alone, yet the folder still counts as ordered afterwards.
    if (!(player_ && isPlaying_)) order({}, SetOrder::Criterion::setCurve);
    SetFolder ordered = *folder_;
    ordered.isOrdered = true;
    setFolder(std::move(ordered));
}
