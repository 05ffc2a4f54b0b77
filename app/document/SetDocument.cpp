#include "app/document/SetDocument.h"

#include "app/document/AssignChanged.h"
#include "analysis/AnalysisCache.h"
#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/FileWatcher.h"
#include "app/document/FolderWatcher.h"
#include "app/document/ForEachConcurrently.h"
#include "app/document/KeptChanges.h"
#include "app/document/MixSettings.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/ProcessActivity.h"
#include "platform/ProcessMemory.h"
#include "feed/ShowChange.h"
#include "protocol/ShowTimelineBuilder.h"
#include "set/SetLayoutChange.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUndoGroup>
#include <QUndoStack>
#include <QtGlobal>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QCoro::Task<> sleepSeconds(double seconds) {
    co_await QCoro::sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)));
}

// Every document made and not yet destroyed, for the end of the run. Main thread.
std::set<SetDocument*>& liveDocuments() {
    static auto* made = new std::set<SetDocument*>;  // never destroyed: the end of the run may come past main
    return *made;
}

}  // namespace

SetDocument::Setup SetDocument::Setup::standard() {
    Setup setup;
    setup.config = SetDocument::config();
    setup.monotonicNow = steadySeconds;
    setup.sleep = sleepSeconds;
    setup.readTags = [](const FileUrl& url) { return AnalysisPipeline::readTags(url).get(); };
    setup.analyze = [](const FileUrl& url, bool needsKey) { return pipeline().analyze(url, needsKey).get(); };
    setup.mixSettings = &MixSettings::shared();
    setup.engineLink = [] { return EngineLink::shared(); };
    setup.deviceSettings = []() -> DeviceSettings& { return DeviceSettings::shared(); };
    setup.writeRating = [](std::int64_t stars, const FileUrl& file, bool& tagsWritten) {
        SetDocument::writeRating(stars, file, pipeline().cache, tagsWritten);
    };
    // Beside the playback recovery file, where the user finds it when told; at the end of a
    // run whose disk is full, in the runtime folder rather than nowhere.
    const std::vector<std::filesystem::path> kept = keptFolders();
    setup.keptFolder = kept.front();
    if (kept.size() > 1) setup.lastResort = kept[1];
    setup.ended = [](const Notice& notice) { KeptChanges::record({notice.title, notice.message}); };
    return setup;
}

std::vector<std::filesystem::path> SetDocument::keptFolders() {
    std::vector<std::filesystem::path> folders{Folders::applicationSupport() / "Ravelmint" / "Kept Sets"};
    try {
        folders.push_back(Folders::runtime() / "Ravelmint" / "Kept Sets");
    } catch (const std::exception&) {
        // No private runtime folder: the data folder is the last place.
    }
    return folders;
}

const AppConfig& SetDocument::config() {
    static const AppConfig* value = new AppConfig(AppConfig::current());
    return *value;
}

const AnalysisPipeline& SetDocument::pipeline() {
    static const AnalysisPipeline* value = [] {
        try {
            return new AnalysisPipeline{config().analysis, AnalysisCache::userCaches(config())};
        } catch (const std::exception& error) {
            qFatal("Could not open the analysis cache: %s", error.what());
        }
    }();
    return *value;
}

SetDocument::SetDocument(FileUrl fileURL, Setup setup)
    : SetDocument(fileURL, [&fileURL] {
          GuardedFile file(fileURL.path(), SetFile::maxBytes);
          SetFile set = readSetFile(file);
          return Opened{std::move(file), std::move(set)};
      }(), std::move(setup)) {}

SetDocument::SetDocument(FileUrl fileURL, Opened opened, Setup setup)
    : setup_(std::move(setup)), fileURL_(std::move(fileURL)), undoStack_(new QUndoStack(this)), saved_(std::move(opened.set)) {
    opened.file.setTiming(setup_.fileTiming);
    keeper_ = SetFileKeeper::make(std::move(opened.file), saved_, keeperSetup());
    liveDocuments().insert(this);
}

SetDocument::~SetDocument() {
    liveDocuments().erase(this);
    // A set's tracks and undo steps are spread over the allocator's heaps, which keep what is
    // freed unless asked: without this, loading another set after an evening of edits keeps
    // the old set's memory for good. The views that shared its analyses let go of them when
    // they show the next set, so the walk over the heaps waits a moment, off the main thread.
    if (!QCoreApplication::instance()) return;
    QTimer::singleShot(std::chrono::milliseconds(250), QCoreApplication::instance(),
                       [] { backgroundPool().start([] { ProcessMemory::returnFreedMemory(); }); });
}

// Life cycle

void SetDocument::start() {
    if (started_) return;
    started_ = true;
    if (setup_.mixSettings) setup_.mixSettings->follow(this);
    std::vector<Track> tracks;
    tracks.reserve(saved_.entries.size());
    for (const SetEntry& entry : saved_.entries) tracks.push_back(Track::reading(entry));
    setTracks(std::move(tracks));
    setTempo(saved_.bpm);
    setFolder(saved_.folder);
    std::vector<Uuid> ids;
    for (const Track& track : tracks_) ids.push_back(track.id());
    process(ids);
    followFolder();
    watchFile();
}

void SetDocument::close(Closing why) {
    if (closed_) return;
    ++saveGeneration_;
    // A document that never started holds no tracks: saving it would empty its file. The last
    // save never drops the change: one that cannot be written goes to a new set.
    if (hasUnsavedChange()) {
        Ask ask;
        ask.ending = why == Closing::runEnds;
        askKeeper(SetFileKeeper::Request::Kind::close, current(), std::move(ask));
    }
    closed_ = true;
    fileWatcher_.reset();
    cancelExport();
    stopFollowingFolder();
    if (player_) {
        player_->send(PlayerCommand{PlayerCommand::Pause{}});
        // Nothing of the set plays any more: the engine lets go of its players, and so of what
        // it decoded for the set, rather than keeping them paused until another set plays.
        player_->release();
    }
    player_.reset();
    monitor_.reset();
    assignChanged(this, isPlaying_, false, &SetDocument::isPlayingChanged);
    recordPlayback();
    holdWhilePlaying();
    // Deleting the stack takes it out of the window's group with every step of this set; the
    // group's observers already see no stack here while it goes.
    delete std::exchange(undoStack_, nullptr);
}

bool SetDocument::hasUnsavedChange() const { return started_ && !closed_ && current() != saved_; }

void SetDocument::endRun() {
    // Documents the run did not close: only their keepers are asked, since the window and the
    // engine connection may be gone with the display.
    for (SetDocument* document : liveDocuments()) {
        if (!document->hasUnsavedChange()) continue;
        Ask ask;
        ask.ending = true;
        document->askKeeper(SetFileKeeper::Request::Kind::close, document->current(), std::move(ask));
    }
    if (!SetFileKeeper::finishAll(SetFileKeeper::answerSeconds)) SetFileKeeper::rescueUnfinished(SetFileKeeper::answerSeconds);
}

SetFile SetDocument::current() const {
    SetFile file;
    file.bpm = tempo_;
    file.entries.reserve(tracks_.size());
    for (const Track& track : tracks_) file.entries.push_back(track.entry);
    file.folder = folder_;
    return file;
}

void SetDocument::save(const SetFile& file) {
    if (file == saved_) return;
    // What another program did is taken in first: never written over.
    askKeeper(SetFileKeeper::Request::Kind::save, file);
}

void SetDocument::saveNow(std::function<void()> then) {
    ++saveGeneration_;
    // Before start the present state is empty; after close the file may belong to someone else.
    if (started_ && !closed_) save(current());
    if (then) keeper_->whenIdle(std::move(then));
}

void SetDocument::discard() {
    if (closed_) return;
    // What the document holds counts as written, so closing has nothing to save.
    saved_ = current();
    close();
}

void SetDocument::storeSaved() {
    if (!started_ || closed_) return;
    if (current() == saved_) return;
    const std::uint64_t generation = ++saveGeneration_;
    delayedSave(generation);
}

QCoro::Task<> SetDocument::delayedSave(std::uint64_t generation) {
    QPointer<SetDocument> self(this);
    auto slept = setup_.sleep(setup_.config.library.saveDelay);
    co_await slept;
    if (!self || self->saveGeneration_ != generation || self->closed_) co_return;
    self->save(self->current());
}

// Observed fields

void SetDocument::setFileURL(const FileUrl& url) {
    if (url == fileURL_) return;
    ++movesSent_;
    keeper_->moved(url.path());
    followFile(url);
}

namespace {

// Whether a track is the same as before for everything the document plans, shows and saves.
bool sameTrack(const Track& a, const Track& b) {
    return a.entry == b.entry && a.analysis == b.analysis && a.headerDuration == b.headerDuration && a.status == b.status &&
           a.tags == b.tags;
}

}  // namespace

void SetDocument::setTracks(std::vector<Track> tracks) {
    std::size_t front = 0;
    const std::size_t common = std::min(tracks.size(), tracks_.size());
    while (front < common && sameTrack(tracks[front], tracks_[front])) ++front;
    std::size_t back = 0;
    while (back < common - front && sameTrack(tracks[tracks.size() - 1 - back], tracks_[tracks_.size() - 1 - back])) ++back;
    tracks_ = std::move(tracks);
    changedTracks(front, back);
    indexes_.clear();
    // The selection holds only entries of the set: whatever an edit, an undo or the folder
    // took out leaves it too, before anyone hears of the change.
    std::set<Uuid> kept;
    if (!selection_.empty()) {
        for (const Track& track : tracks_)
            if (selection_.count(track.id())) kept.insert(track.id());
    }
    const bool selectionShrank = kept.size() != selection_.size();
    if (selectionShrank) selection_ = std::move(kept);
    emit tracksChanged();
    if (selectionShrank) emit selectionChanged();
    storeSaved();
}

void SetDocument::setTempo(std::optional<double> tempo) {
    assignChanged(this, tempo_, tempo, &SetDocument::tempoChanged);
    storeSaved();
}

void SetDocument::setFolder(std::optional<SetFolder> folder) {
    assignChanged(this, folder_, std::move(folder), &SetDocument::folderChanged);
    storeSaved();
}

void SetDocument::setSelection(std::set<Uuid> selection) {
    assignChanged(this, selection_, std::move(selection), &SetDocument::selectionChanged);
}

void SetDocument::setPreview(std::optional<Track> preview) {
    preview_ = std::move(preview);
    emit previewChanged();
}

void SetDocument::setPendingImport(std::optional<PendingImport> pending) {
    const bool changed = pending.has_value() || pendingImport_.has_value();
    pendingImport_ = std::move(pending);
    if (changed) emit pendingImportChanged();
    takeWaitingImports();
}

void SetDocument::setImportReport(std::optional<ImportReport> report) {
    assignChanged(this, importReport_, std::move(report), &SetDocument::importReportChanged);
}

void SetDocument::clearSaveError() { assignChanged(this, saveError_, std::optional<QString>(), &SetDocument::saveErrorChanged); }

// Planning

double SetDocument::effectiveTempo() const {
    if (tempo_) return *tempo_;
    if (const auto median = medianTempo()) return *median;
    return setup_.config.playback.emptySetBPM;
}

std::optional<double> SetDocument::medianTempo() const {
    if (!planning_.median) {
        std::vector<double> tempos;
        for (const Track& track : tracks_)
            if (track.analysis) tempos.push_back(track.analysis->grid.bpm);
        planning_.median = SetLayout::suggestedBPM(std::move(tempos));
    }
    return *planning_.median;
}

SwapBands SetDocument::swapBands() const {
    return setup_.mixSettings ? setup_.mixSettings->swapBands() : SwapBands{SwapBand::low};
}

void SetDocument::changedTracks(std::size_t unchangedFront, std::size_t unchangedBack) {
    planning_.unchangedFront = std::min(planning_.unchangedFront, unchangedFront);
    planning_.unchangedBack = std::min(planning_.unchangedBack, unchangedBack);
    planning_.median.reset();
    planning_.show.reset();
}

std::optional<std::size_t> SetDocument::indexOf(const Uuid& id) const {
    if (indexes_.empty() && !tracks_.empty())
        for (std::size_t i = 0; i < tracks_.size(); ++i) indexes_.emplace(tracks_[i].id(), i);
    const auto found = indexes_.find(id);
    if (found == indexes_.end()) return std::nullopt;
    return found->second;
}

const SetLayout& SetDocument::layout() const { return *sharedLayout(); }

std::shared_ptr<const SetLayout> SetDocument::sharedLayout() const {
    Planning& p = planning_;
    const double bpm = effectiveTempo();
    const SwapBands bands = swapBands();
    const std::int64_t phraseBars = setup_.config.analysis.phraseBars;
    const std::size_t count = tracks_.size();
    const bool planned = p.plan && p.plan->bpm() == bpm && p.plan->swapBands() == bands && p.plan->phraseBars() == phraseBars;
    const std::size_t before = planned ? p.plan->layout().entries.size() : 0;
    const std::size_t front = std::min({p.unchangedFront, count, before});
    const std::size_t back = std::min({p.unchangedBack, count - front, before - front});
    if (planned && front == count && front == before) return p.plan->sharedLayout();

    SetPlan::Source source;
    source.count = count;
    source.entry = [this](std::size_t index) -> const SetEntry& { return tracks_[index].entry; };
    source.track = [this](std::size_t index) {
        const Track& track = tracks_[index];
        return SetLayout::TrackInfo{track.analysis.get(), track.headerDuration, track.status.kind == Track::Status::Kind::failed};
    };
    p.plan = planned ? p.plan->replanned(source, front, before - back, count - back)
                     : SetPlan::planned(bpm, source, phraseBars, bands);
    p.unchangedFront = p.unchangedBack = count;
    p.playable.reset();
    p.show.reset();
    return p.plan->sharedLayout();
}

std::shared_ptr<const SetLayout> SetDocument::playableLayout() const {
    const std::shared_ptr<const SetLayout> planned = sharedLayout();
    if (!planning_.playable) {
        // Most sets have no track that cannot sound: their playable layout is the planned one,
        // shared rather than copied entry by entry on every analysis result.
        const bool allSound = std::all_of(planned->entries.begin(), planned->entries.end(),
                                          [](const PlacedEntry& entry) { return entry.sounds(); });
        planning_.playable = allSound ? planned : std::make_shared<const SetLayout>(planned->playable());
    }
    return planning_.playable;
}

std::shared_ptr<const ShowTimeline> SetDocument::playableShow() const {
    const std::shared_ptr<const SetLayout> planned = sharedLayout();
    const std::shared_ptr<const SetLayout> playable = playableLayout();
    if (planning_.show) return planning_.show;
    // Tracks are made again only where their placement or what they show changed; a track
    // that only moved by whole bars is the one made before, moved.
    std::unordered_map<Uuid, Planning::ShownTrack> shown;
    shown.reserve(playable->entries.size());
    std::vector<ShowTrack> tracks;
    tracks.reserve(playable->entries.size());
    for (std::size_t i = 0; i < planned->entries.size() && i < tracks_.size(); ++i) {
        const PlacedEntry& entry = planned->entries[i];
        if (!entry.sounds()) continue;
        const Track& track = tracks_[i];
        const ShowTimelineBuilder::TrackInfo info = showInfo(track);
        auto made = planning_.shown.extract(entry.id);
        std::optional<ShowTrack> part;
        const std::int64_t shift = made ? entry.startBar - made.mapped().placed.startBar : 0;
        if (made && made.mapped().analysis == track.analysis &&
            SetLayoutChange::Moving::sameMoved(made.mapped().placed, entry, shift) && shows(made.mapped().track, info)) {
            part = std::move(made.mapped().track);
            if (part) ShowChange::Moving::move(*part, shift);
        } else {
            part = ShowTimelineBuilder::track(entry, info);
        }
        if (part) tracks.push_back(*part);
        shown.emplace(entry.id, Planning::ShownTrack{entry, track.analysis, std::move(part)});
    }
    planning_.shown = std::move(shown);
    planning_.show = std::make_shared<const ShowTimeline>(playable->bpm, playable->totalBars(), std::move(tracks));
    return planning_.show;
}

SetLayout SetDocument::layout(const std::vector<Track>& tracks, double bpm) const {
    return layout(tracks, bpm, swapBands(), setup_.config.analysis.phraseBars);
}

SetLayout SetDocument::layout(const std::vector<Track>& tracks, double bpm, const SwapBands& swapBands,
                              std::int64_t phraseBars) {
    std::vector<SetEntry> entries;
    entries.reserve(tracks.size());
    SetLayout::Tracks infos;
    infos.reserve(tracks.size());
    for (const Track& track : tracks) {
        entries.push_back(track.entry);
        infos[track.id()] = {track.analysis.get(), track.headerDuration,
                             track.status.kind == Track::Status::Kind::failed};
    }
    return SetLayout::planned(bpm, entries, infos, phraseBars, swapBands);
}

std::optional<SetLayout> SetDocument::previewLayout() const {
    if (!preview_) return std::nullopt;
    return layout({*preview_}, effectiveTempo());
}

ShowTimelineBuilder::TrackInfo SetDocument::showInfo(const Track& track) {
    ShowTimelineBuilder::TrackInfo info;
    info.analysis = track.analysis;
    info.title = track.title();
    info.artist = track.tags.artist;
    info.key = track.tags.key ? track.tags.key : (track.analysis ? track.analysis->detectedKey : std::nullopt);
    info.energy = track.tags.energy ? track.tags.energy : (track.analysis ? track.analysis->detectedEnergy : std::nullopt);
    return info;
}

bool SetDocument::shows(const std::optional<ShowTrack>& part, const ShowTimelineBuilder::TrackInfo& info) {
    if (!part) return true;  // left out for its placement or analysis, which are the same
    const std::optional<std::string> key = info.key ? std::optional<std::string>(ShowTimelineBuilder::keyText(*info.key)) : std::nullopt;
    return part->title == info.title && part->artist == info.artist && part->key == key && part->energy == info.energy;
}

ShowTimeline SetDocument::show(const SetLayout& layout) const {
    std::unordered_map<Uuid, ShowTimelineBuilder::TrackInfo> infos;
    for (const Track& track : tracks_) infos.emplace(track.id(), showInfo(track));
    return ShowTimelineBuilder::build(layout, infos);
}

void SetDocument::syncPlayer() {
    if (holdsLayout_ || (!player_ && !monitor_)) return;
    // Tracks that cannot sound take no time and are not sent.
    const std::shared_ptr<const SetLayout> planned = playableLayout();
    if (player_) {
        player_->load(planned);
        player_->setShow(playableShow());
    }
    if (monitor_) {
        if (const std::optional<SetLayout> previewed = previewLayout())
            monitor_->load(std::make_shared<const SetLayout>(previewed->playable()));
        else
            monitor_->load(planned);
    }
}

