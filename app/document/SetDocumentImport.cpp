#include "app/document/SetDocument.h"

#include "analysis/AudioDecoderError.h"
#include "analysis/AudioFileScanner.h"
#include "analysis/BeatTracker.h"
#include "app/document/ForEachConcurrently.h"
#include "app/document/SetDocumentTexts.h"
#include "app/document/UsageRecorder.h"
#include "platform/ProcessMemory.h"
#include "platform/RealtimeScheduling.h"
#include "tags/TagReaderError.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

using SetDocumentTexts::named;

using TagsAttempt = Attempt<AnalysisPipeline::TagsAndDuration>;
using AnalysisAttempt = Attempt<AnalysisPipeline::Outcome>;

struct WorkItem {
    Uuid id;
    FileUrl url;
    bool needsKey = false;
};

// The items whose track `pending` still wants worked on.
Wanted<WorkItem> wantedWhile(std::function<bool(const Uuid&)> pending) {
    return [pending = std::move(pending)](const WorkItem& item) { return pending(item.id); };
}

// Results are applied together once this long has passed since the oldest one waiting.
constexpr double flushSeconds = 0.1;

std::int64_t limit(const SetDocument::Setup& setup) {
    return std::max<std::int64_t>(1, setup.config.analysis.maxConcurrentTracks);
}

void applyTags(Track& track, const TagsAttempt& result) {
    if (result.value) {
        track.tags = result.value->tags;
        track.headerDuration = result.value->duration;
        track.status = Track::Status::analyzing();
    } else {
        track.status = Track::Status::failed(SetDocument::describe(result.failure).toStdString());
    }
}

}  // namespace

// Per-track results gathered on the main thread and applied to `tracks` together.
struct SetDocument::UpdateBatch {
    std::vector<std::pair<Uuid, std::function<void(Track&)>>> changes;
    double started = 0;
    std::uint64_t flushes = 0;  // times changes were applied
};

QString SetDocument::describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const BeatTracker::Failure&) {
        return named("No rhythm found (a track without kick, or silence?)");
    } catch (const AudioDecoderError& failure) {
        if (failure.failureCase == AudioDecoderError::Case::conversionFailed)
            return named("Could not decode: ") + QString::fromStdString(failure.text);
        return named("Unsupported audio format");
    } catch (const TagReaderError&) {
        return named("Could not open the file");
    } catch (const std::exception& other) {
        return QString::fromStdString(other.what());
    } catch (...) {
        return named("Unknown error");
    }
}

void SetDocument::markUnreadable(const FileUrl& file, const QString& message, Reader foundBy) {
    // The engine sounds what it decoded before: taken out of the playing set, a track heard now
    // would be cut off at the next bar and the set would go on elsewhere.
    const auto heard = [&](const Track& track) {
        return foundBy == Reader::other && isPlaying_ && nowPlaying_.count(track.id()) > 0;
    };
    UpdateBatch batch;
    for (const Track& track : tracks_) {
        if (track.entry.file != file || track.status.kind == Track::Status::Kind::failed) continue;
        if (heard(track)) {
            unreadableLater_[file] = message.toStdString();
            continue;
        }
        batch.changes.emplace_back(track.id(), [failure = message.toStdString()](Track& changed) {
            changed.status = Track::Status::failed(failure);
        });
    }
    apply(batch);
}

void SetDocument::failUnreadableLater() {
    for (const auto& [file, message] : std::exchange(unreadableLater_, {}))
        markUnreadable(file, QString::fromStdString(message));
}

std::int64_t SetDocument::pendingCount() const {
    return std::count_if(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.status.isPending(); });
}

// Import

void SetDocument::importItems(const std::vector<FileUrl>& items, std::optional<std::int64_t> at) {
    importTask(items, at, ++importsAsked_);
}

QCoro::Task<> SetDocument::importTask(std::vector<FileUrl> items, std::optional<std::int64_t> at, std::uint64_t asked) {
    QPointer<SetDocument> self(this);
    const Setup setup = setup_;
    const std::uint64_t reportsBefore = importReports_;
    // Operands of co_await are named values: g++ 12 mishandles capturing temporaries there.
    auto scanning = inBackground<std::vector<AudioFileScanner::ItemScan>>([items] { return AudioFileScanner::scan(items); });
    auto scanned = co_await scanning;
    if (!self || self->closed_ || !scanned.value) co_return;
    // Said before the tags are read, so that an import that found nothing says so at once.
    self->sayImport(ImportReport::of(*scanned.value), reportsBefore);
    std::vector<Track> fresh;
    for (const FileUrl& file : AudioFileScanner::files(*scanned.value)) {
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = file;
        fresh.push_back(Track::reading(std::move(entry)));
    }
    if (fresh.empty()) co_return;
    // A set closed meanwhile takes nothing more: the rest of its tags are not read, and
    // nothing is inserted (nor analysed).
    auto reading = readingTags(std::move(fresh), setup, [self] { return self && !self->closed_; });
    std::vector<Track> read = co_await reading;
    if (!self || self->closed_) co_return;
    self->takeImport({asked, std::move(read), at});
}

void SetDocument::sayImport(std::optional<ImportReport> report, std::uint64_t reportsBefore) {
    // Said since this import was asked: the word of an import that ran beside this one, which
    // the user may not have seen yet.
    if (importReports_ != reportsBefore && importReport_) {
        if (report) {
            ImportReport joined = *importReport_;
            joined.join(*report);
            setImportReport(std::move(joined));
        }
    } else {
        setImportReport(report);
    }
    if (report) ++importReports_;
}

void SetDocument::takeImport(WaitingImport import) {
    if (pendingImport_ || !waitingImports_.empty()) {
        const auto later = std::ranges::find_if(waitingImports_, [&](const WaitingImport& waiting) {
            return waiting.asked > import.asked;
        });
        waitingImports_.insert(later, std::move(import));
        return;
    }
    holdOrInsert(std::move(import));
}

void SetDocument::holdOrInsert(WaitingImport import) {
    if (std::optional<PendingImport> pending = PendingImport::holding(import.tracks, tracks_, import.index))
        setPendingImport(std::move(pending));
    else
        insert(std::move(import.tracks), import.index);
}

void SetDocument::takeWaitingImports() {
    // Checked against the set as it is now, with the imports before it in: a track that an
    // earlier import brought is a duplicate of it.
    while (!pendingImport_ && !waitingImports_.empty()) {
        WaitingImport next = std::move(waitingImports_.front());
        waitingImports_.erase(waitingImports_.begin());
        holdOrInsert(std::move(next));
    }
}

void SetDocument::resolveImport(bool skippingDuplicates) {
    if (!pendingImport_) return;
    PendingImport pending = std::move(*pendingImport_);
    // The next waiting import is taken only once these tracks are in, so that it is checked
    // against them.
    pendingImport_.reset();
    emit pendingImportChanged();
    std::vector<Track> tracks;
    for (Track& track : pending.tracks)
        if (!skippingDuplicates || !pending.duplicates.count(track.id())) tracks.push_back(std::move(track));
    insert(std::move(tracks), pending.index);
    takeWaitingImports();
}

QCoro::Task<std::vector<Track>> SetDocument::readingTags(std::vector<Track> tracks, Setup setup, std::function<bool()> wanted) {
    std::unordered_map<Uuid, Track> table;
    for (const Track& track : tracks) table.emplace(track.id(), track);
    auto readTags = setup.readTags;
    std::function<TagsAttempt(const Track&)> operation = [readTags](const Track& track) {
        return TagsAttempt::of([&] { return readTags(track.entry.file); });
    };
    std::function<QCoro::Task<>(const Track&, TagsAttempt)> onResult = [&table](const Track& track,
                                                                                TagsAttempt result) -> QCoro::Task<> {
        applyTags(table.at(track.id()), result);
        co_return;
    };
    Wanted<Track> stillWanted;
    if (wanted) stillWanted = [wanted](const Track&) { return wanted(); };
    auto running = forEachConcurrently(tracks, limit(setup), operation, onResult, &backgroundPool(), {}, {}, stillWanted);
    co_await running;
    std::vector<Track> read;
    read.reserve(tracks.size());
    for (const Track& track : tracks) read.push_back(table.at(track.id()));
    co_return read;
}

// The queue

void SetDocument::process(const std::vector<Uuid>& ids) {
    if (closed_) return;  // nothing of a closed set is read or analysed
    auto predecessor = queue_;
    queue_ = std::make_shared<QCoro::Task<>>(pass(std::move(predecessor), ids, ++passesQueued_));
}

QCoro::Task<> SetDocument::idle() {
    QPointer<SetDocument> self(this);
    while (self) {
        auto last = self->queue_;
        if (!last) co_return;
        co_await *last;
        if (!self || last == self->queue_) co_return;
    }
}

QCoro::Task<> SetDocument::pass(std::shared_ptr<QCoro::Task<>> predecessor, std::vector<Uuid> ids, std::uint64_t number) {
    QPointer<SetDocument> self(this);
    if (predecessor) co_await *predecessor;
    if (!self || self->closed_) co_return;
    auto reading = readTags(ids);
    co_await reading;
    if (!self || self->closed_) co_return;
    auto analysing = analyze(ids);
    co_await analysing;
    // The queue has drained. An analysis runs on threads of its own, each with its own part of
    // the allocator, which keeps what they freed unless asked: hundreds of megabytes after an
    // import of a few dozen tracks. Asking walks every part, so it is done off the main thread.
    if (!self || ids.empty() || self->passesQueued_ != number) co_return;
    auto trimming = inBackground<bool>([] { return ProcessMemory::returnFreedMemory(); });
    co_await trimming;
}

QCoro::Task<> SetDocument::readTags(std::vector<Uuid> ids) {
    QPointer<SetDocument> self(this);
    std::vector<WorkItem> items;
    for (const Uuid& id : ids) {
        const auto found = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) {
            return t.id() == id && t.status.kind == Track::Status::Kind::reading;
        });
        if (found != tracks_.end()) items.push_back({id, found->entry.file, false});
    }
    if (items.empty()) co_return;
    auto batch = std::make_shared<UpdateBatch>();
    batch->started = setup_.monotonicNow();
    auto readTags = setup_.readTags;
    std::function<TagsAttempt(const WorkItem&)> operation = [readTags](const WorkItem& item) {
        return TagsAttempt::of([&] { return readTags(item.url); });
    };
    std::function<QCoro::Task<>(const WorkItem&, TagsAttempt)> onResult =
        [self, batch](const WorkItem& item, TagsAttempt result) -> QCoro::Task<> {
        if (!self) co_return;
        self->add(batch, item.id, [result](Track& track) {
            if (track.status.kind != Track::Status::Kind::failed) applyTags(track, result);
        });
        self->flushIfDue(*batch);
    };
    auto running = forEachConcurrently(items, limit(setup_), operation, onResult, &backgroundPool(), {}, {},
                                       wantedWhile(self->stillPending(Track::Status::Kind::reading)));
    co_await running;
    if (self) self->apply(*batch);
}

QCoro::Task<> SetDocument::analyze(std::vector<Uuid> ids) {
    QPointer<SetDocument> self(this);
    std::vector<WorkItem> items;
    for (const Uuid& id : ids) {
        const auto found = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) {
            return t.id() == id && t.status.kind == Track::Status::Kind::analyzing;
        });
        if (found != tracks_.end()) items.push_back({id, found->entry.file, !found->tags.key.has_value()});
    }
    if (items.empty()) co_return;
    auto batch = std::make_shared<UpdateBatch>();
    batch->started = setup_.monotonicNow();
    auto analyze = setup_.analyze;
    // The analyses started for the tracks at the playhead, which keep the default priority.
    struct Urgent {
        std::mutex lock;
        std::vector<Uuid> ids;
    };
    auto urgent = std::make_shared<Urgent>();
    std::function<AnalysisAttempt(const WorkItem&)> operation = [analyze, urgent](const WorkItem& item) {
        bool awaited = false;
        {
            std::lock_guard guard(urgent->lock);
            awaited = std::ranges::find(urgent->ids, item.id) != urgent->ids.end();
        }
        const RealtimeScheduling::AwaitedWork priority(awaited);
        return AnalysisAttempt::of([&] { return analyze(item.url, item.needsKey); });
    };
    std::function<QCoro::Task<>(const WorkItem&, AnalysisAttempt)> onResult =
        [self, batch](const WorkItem& item, AnalysisAttempt result) -> QCoro::Task<> {
        if (!self) co_return;
        UsageRecorder::current().analyzed(result.failure);
        self->add(batch, item.id, [result = std::move(result)](Track& track) {
            // Found unreadable meanwhile (by the engine or an export): it stays failed.
            if (track.status.kind == Track::Status::Kind::failed) return;
            if (result.value) {
                track.analysis = std::make_shared<const TrackAnalysis>(result.value->analysis);
                track.status = Track::Status::ready();
            } else {
                track.status = Track::Status::failed(describe(result.failure).toStdString());
            }
        });
        self->flushIfDue(*batch);
    };
    // What the transport waits on, asked each time slots are filled (by `joining`, which is
    // asked first) and read by `next` for each slot filled then: the set does not change
    // meanwhile, and planning it once for all of them is enough.
    auto awaitedNow = std::make_shared<AwaitedTracks>();
    // The tracks the transport waits on are not left to a later pass (a second import while the
    // first is analysed, a track put back): they join this one, and `next` starts them first.
    Joining<WorkItem> joining = [self, &items, awaitedNow]() {
        std::vector<WorkItem> joined;
        if (!self || self->closed_) return joined;
        const AwaitedTracks& awaited = *awaitedNow = self->awaitedTracks();
        std::vector<Uuid> ids = awaited.atPlayhead;
        if (awaited.next) ids.push_back(*awaited.next);
        for (const Uuid& id : ids) {
            if (std::ranges::find(items, id, &WorkItem::id) != items.end()) continue;
            const auto track = std::ranges::find(self->tracks_, id, &Track::id);
            if (track == self->tracks_.end() || track->status.kind != Track::Status::Kind::analyzing) continue;
            joined.push_back({id, track->entry.file, !track->tags.key.has_value()});
            items.push_back(joined.back());
        }
        return joined;
    };
    // What the transport waits on goes first, and the rest only once it is done: the tracks at
    // the playhead are not analysed beside a dozen others sharing the processors.
    NextItem next = [self, &items, urgent, awaitedNow](const std::vector<std::size_t>& waiting,
                                                       const std::vector<std::size_t>& running) -> std::optional<std::size_t> {
        if (!self) return waiting.front();
        const AwaitedTracks& awaited = *awaitedNow;
        const auto find = [&](const Uuid& id) -> std::optional<std::size_t> {
            for (const std::size_t index : waiting)
                if (items[index].id == id) return index;
            return std::nullopt;
        };
        for (const Uuid& id : awaited.atPlayhead)
            if (const std::optional<std::size_t> index = find(id)) {
                std::lock_guard guard(urgent->lock);
                urgent->ids.push_back(id);
                return index;
            }
        if (awaited.next)
            if (const std::optional<std::size_t> index = find(*awaited.next)) return index;
        if (std::ranges::any_of(running, [&](std::size_t index) { return awaited.contains(items[index].id); })) return std::nullopt;
        return waiting.front();
    };
    auto running = forEachConcurrently(items, limit(setup_), operation, onResult, &backgroundPool(), next, joining,
                                       wantedWhile(stillPending(Track::Status::Kind::analyzing)));
    co_await running;
    if (!self) co_return;
    self->apply(*batch);
    const auto ready = std::count_if(self->tracks_.begin(), self->tracks_.end(), [](const Track& t) {
        return t.status.kind == Track::Status::Kind::ready;
    });
    if (ready >= self->setup_.config.telemetry.builtTracks) UsageRecorder::current().reach("set.built");
}

std::function<bool(const Uuid&)> SetDocument::stillPending(Track::Status::Kind step) {
    // Work follows what is open: a track whose set closed, that left the set (removed, its
    // import undone) or that failed meanwhile is not read or analysed. An analysis that
    // started for it finishes, and its result is cached for later.
    return [self = QPointer<SetDocument>(this), step](const Uuid& id) {
        if (!self || self->closed_) return false;
        const std::optional<std::size_t> at = self->indexOf(id);
        return at && self->tracks_[*at].status.kind == step;
    };
}

void SetDocument::add(const std::shared_ptr<UpdateBatch>& batch, const Uuid& id, std::function<void(Track&)> change) {
    if (batch->changes.empty()) {
        batch->started = setup_.monotonicNow();
        flushLater(batch, batch->flushes);
    }
    batch->changes.emplace_back(id, std::move(change));
}

QCoro::Task<> SetDocument::flushLater(std::shared_ptr<UpdateBatch> batch, std::uint64_t flushes) {
    QPointer<SetDocument> self(this);
    auto sleeping = setup_.sleep(flushSeconds);
    co_await sleeping;
    // Not applied since: the result waiting longest has waited its 0.1 s.
    if (self && batch->flushes == flushes) self->apply(*batch);
}

bool SetDocument::AwaitedTracks::contains(const Uuid& id) const {
    return std::ranges::find(atPlayhead, id) != atPlayhead.end() || next == id;
}

SetDocument::AwaitedTracks SetDocument::awaitedTracks() {
    AwaitedTracks awaited;
    if (!player_) {
        for (const Track& track : tracks_) {
            if (track.status.kind == Track::Status::Kind::failed) continue;
            if (awaited.atPlayhead.empty()) {
                awaited.atPlayhead.push_back(track.id());
            } else {
                awaited.next = track.id();
                break;
            }
        }
        return awaited;
    }
    const std::shared_ptr<const SetLayout> held = sharedLayout();
    const SetLayout& planned = *held;
    const double bar = pendingPlayheadBar().value_or(player_->currentBar());
    for (const PlacedEntry& entry : planned.entries) {
        if (entry.lengthBars() <= 0 || double(entry.endBar()) <= bar) continue;
        if (double(entry.startBar) > bar) {
            awaited.next = entry.id;  // the one after those heard
            break;
        }
        awaited.atPlayhead.push_back(entry.id);
    }
    return awaited;
}

void SetDocument::flushIfDue(UpdateBatch& batch) {
    if (setup_.monotonicNow() - batch.started >= flushSeconds) apply(batch);
}

void SetDocument::apply(UpdateBatch& batch) {
    if (batch.changes.empty()) return;
    // The results change their tracks where they stand, and only those count as changed: the
    // set is neither copied nor planned again beyond them. Tags, analyses and statuses are not
    // in the set file, so there is nothing to save.
    std::optional<std::size_t> first, last;
    for (auto& [id, change] : batch.changes) {
        const std::optional<std::size_t> at = indexOf(id);
        if (!at) continue;
        change(tracks_[*at]);
        first = std::min(first.value_or(*at), *at);
        last = std::max(last.value_or(*at), *at);
    }
    if (first) changedTracks(*first, tracks_.size() - 1 - *last);
    emit tracksChanged();
    batch.changes.clear();
    ++batch.flushes;
    fixAutomaticTempo();
    orderFolderIfNeeded();
    syncPlayer();
}
