#include "app/search/TrackSearchModel.h"

#include "analysis/AnalysisCache.h"
#include "app/document/AssignChanged.h"
#include "app/document/SetDocument.h"
#include "app/document/Track.h"
#include "app/library/SetLibraryModel.h"
#include "config/AppConfig.h"
#include "tags/DARUrav.h"
#include "tags/TagReader.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

// The analysis cache of the current configuration, opened at most once for the caller's
// lifetime (one index run or one preview); none when it cannot be opened.
class LazyCache {
public:
    const AnalysisCache* get() {
        if (!opened_) {
            opened_ = true;
            try {
                cache_ = AnalysisCache::userCaches(AppConfig::current());
            } catch (const std::exception&) {
                cache_.reset();
            }
        }
        return cache_ ? &*cache_ : nullptr;
    }

private:
    bool opened_ = false;
    std::optional<AnalysisCache> cache_;
};

// The file's tags (empty when they cannot be read) and whether reading them worked.
std::pair<TrackTags, bool> readTags(const FileUrl& file) {
    // TagReader opens without blocking and only regular files, so a FIFO or a device named in
    // a foreign set file cannot stall the run.
    try {
        return {DARUrav::interpret(TagReader::readFields(file)), true};
    } catch (const std::exception&) {
        return {TrackTags{}, false};
    }
}

std::optional<TrackAnalysis> cachedAnalysis(const AnalysisCache* cache, const FileUrl& file, bool needsKey) {
    if (!cache) return std::nullopt;
    try {
        return cache->load(file, needsKey);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TrackTags knownTags(const FileUrl& file, LazyCache& cache) {
    TrackTags tags = readTags(file).first;
    if (tags.key && tags.energy && tags.bpm) return tags;
    const std::optional<TrackAnalysis> analysis = cachedAnalysis(cache.get(), file, !tags.key);
    if (!analysis) return tags;
    if (!tags.key) tags.key = analysis->detectedKey;
    if (!tags.energy) tags.energy = analysis->detectedEnergy;
    if (!tags.bpm) tags.bpm = analysis->grid.bpm;
    return tags;
}

}  // namespace

TrackSearchModel::TrackSearchModel(SetLibraryModel& library, QObject* parent) : QObject(parent), library_(library) {}

TrackSearchModel::~TrackSearchModel() = default;

TrackSearchModel& TrackSearchModel::shared() {
    static TrackSearchModel* const model = new TrackSearchModel(SetLibraryModel::shared());
    return *model;
}

TrackTags TrackSearchModel::knownTags(const FileUrl& file) {
    LazyCache cache;
    return ::knownTags(file, cache);
}

std::vector<TrackSearch::Item> TrackSearchModel::index(const std::vector<FileUrl>& sets) {
    LazyCache cache;
    return TrackSearch::index(sets, [&cache](const FileUrl& file) { return ::knownTags(file, cache); });
}

void TrackSearchModel::present() {
    if (isPresented_) return;
    setPresented(true);
    // The index reads the set files, so what the open documents hold must be on disk first.
    // `saveNow` cancels a pending delayed save and writes beside the main thread; the index
    // starts once both saves have ended. A failure lands in the document's `saveError` and the
    // index then reads the file as it is.
    assignChanged(this, isIndexing_, true, &TrackSearchModel::isIndexingChanged);
    std::vector<SetDocument*> open;
    for (SetDocument* document : {library_.loaded(), library_.browsed()})
        if (document && std::find(open.begin(), open.end(), document) == open.end()) open.push_back(document);
    auto waiting = std::make_shared<std::size_t>(open.size() + 1);
    QPointer<TrackSearchModel> self(this);
    const auto saved = [self, waiting] {
        if (--*waiting == 0 && self) self->startIndexRun(self->library_.setURLs());
    };
    for (SetDocument* document : open) document->saveNow(saved);
    saved();
}

void TrackSearchModel::startIndexRun(std::vector<FileUrl> sets) {
    const std::uint64_t generation = ++runGeneration_;
    auto* watcher = new QFutureWatcher<std::vector<TrackSearch::Item>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != runGeneration_) return;
        setItems(watcher->result());
        assignChanged(this, isIndexing_, false, &TrackSearchModel::isIndexingChanged);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [sets = std::move(sets)] { return index(sets); }));
}

void TrackSearchModel::setPresented(bool presented) {
    assignChanged(this, isPresented_, presented, &TrackSearchModel::isPresentedChanged);
}

void TrackSearchModel::setQuery(std::string query) {
    if (query != query_) {
        query_ = std::move(query);
        emit queryChanged();
    }
    filter();
}

void TrackSearchModel::setItems(std::vector<TrackSearch::Item> items) {
    if (items != items_) {
        items_ = std::move(items);
        emit itemsChanged();
    }
    filter();
}

void TrackSearchModel::filter() {
    const std::vector<std::string> terms = TrackSearch::terms(query_);
    std::vector<TrackSearch::Item> results;
    if (terms.empty()) {
        results = items_;
    } else {
        for (const TrackSearch::Item& item : items_)
            if (item.matches(terms)) results.push_back(item);
    }
    assignChanged(this, results_, std::move(results), &TrackSearchModel::resultsChanged);
}

void TrackSearchModel::add(const TrackSearch::Item& item, const FileUrl& set) {
    // An open set's document imports at the end and asks about a duplicate itself; a closed
    // set's file is appended to by the library, which asks the same question.
    library_.addTracks({item.file()}, set);
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [&](const TrackSearch::Item& each) { return each.file() == item.file(); });
    if (found == items_.end() || item.isIn(set)) return;
    found->addSet(set);
    emit itemsChanged();
    filter();
}

bool TrackSearchModel::isPreviewing(const TrackSearch::Item& item) const {
    const SetDocument* document = library_.loaded();
    if (!document || !document->isMonitoring() || !document->preview()) return false;
    return document->preview()->entry.file.standardized() == item.file();
}

void TrackSearchModel::togglePreview(const TrackSearch::Item& item) {
    SetDocument* loaded = library_.loaded();
    if (!loaded) return;
    if (isPreviewing(item)) {
        loaded->togglePlayback();
        return;
    }
    QPointer<SetDocument> document(loaded);
    auto* watcher = new QFutureWatcher<std::optional<TrackAnalysis>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, document, item] {
        watcher->deleteLater();
        if (!document) return;
        Track track;
        track.entry.id = Uuid::random();
        track.entry.file = item.file();
        track.tags = item.tags();
        if (auto analysis = watcher->result()) track.analysis = std::make_shared<const TrackAnalysis>(std::move(*analysis));
        track.status = Track::Status::ready();
        document->preview(track);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [file = item.file()] {
        LazyCache cache;
        const AnalysisCache* opened = cache.get();
        if (!opened) return std::optional<TrackAnalysis>{};
        const auto [tags, read] = readTags(file);
        return cachedAnalysis(opened, file, !read || !tags.key);
    }));
}
