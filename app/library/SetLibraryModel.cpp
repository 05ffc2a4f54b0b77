// The set library model: its fields, the start-up restore, loading, browsing and quitting.
// The file operations are in SetLibraryOperations.cpp.
#include "app/library/SetLibraryModel.h"

#include "app/document/AssignChanged.h"
#include "app/document/EngineLink.h"
#include "app/document/EnginePlayer.h"
#include "app/document/ExportsUnderWay.h"
#include "app/document/FolderWatcher.h"
#include "app/document/ForEachConcurrently.h"
#include "app/document/KeptChanges.h"
#include "app/document/UserDefaults.h"
#include "app/library/ModelHelpers.h"
#include "config/AppConfig.h"
#include "platform/Files.h"
#include "protocol/EngineRequest.h"
#include "protocol/EngineState.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUndoGroup>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

const QString lastSetKey = QStringLiteral("lastSet");

using LibraryModelHelpers::text;

// The first set of `items` depth first: a group is searched at its own place in the order.
std::optional<FileUrl> firstSet(const std::vector<SetLibrary::Item>& items) {
    for (const SetLibrary::Item& item : items) {
        if (!item.children) return item.url;
        if (auto found = firstSet(*item.children)) return found;
    }
    return std::nullopt;
}

void appendSets(const std::vector<SetLibrary::Item>& items, std::vector<FileUrl>& urls) {
    for (const SetLibrary::Item& item : items) {
        if (item.children)
            appendSets(*item.children, urls);
        else
            urls.push_back(item.url);
    }
}

// Whether something (also a link leading nowhere) lies at `path`.
bool itemExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// An engine's set is taken over only when it names a set file: the state travels over a
// socket, so anything else is treated like a set that does not open.
bool isAbsoluteSetFile(const FileUrl& url) {
    return !url.path().empty() && url.path().front() == '/' && SetLibrary::isSetFile(url);
}

bool askStop(const QString& message, const QString& action) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    QPushButton* confirm = box.addButton(action, QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(confirm);
    box.exec();
    return box.clickedButton() == confirm;
}

std::optional<FileUrl> chooseSetFile(const FileUrl& folder) {
    const QString chosen = QFileDialog::getOpenFileName(nullptr, QString(), QString::fromStdString(folder.path()),
                                                        text("Sets (*.rvm)"));
    if (chosen.isEmpty()) return std::nullopt;
    return FileUrl::fromPath(chosen.toStdString());
}

void showFailure(const QString& reason) { QMessageBox::warning(nullptr, QString(), reason); }

}  // namespace

const QString SetLibraryModel::loadedSet = QStringLiteral("ravelmint:loaded-set");

SetLibraryModel::Setup SetLibraryModel::Setup::standard() {
    Setup setup;
    setup.folder = SetLibrary::setsFolder();
    setup.defaults = &UserDefaults::standard();
    setup.link = EngineLink::shared();
    setup.replyTimeout = AppConfig::current().engine.replyTimeout;
    setup.watchLatency = AppConfig::current().library.watchLatency;
    setup.documentSetup = [] { return SetDocument::Setup::standard(); };
    setup.confirmStop = askStop;
    setup.chooseSet = chooseSetFile;
    setup.showOpenFailure = showFailure;
    setup.lastRunNotices = [] {
        std::vector<SetDocument::Notice> notices;
        for (const KeptChanges::Said& said : KeptChanges::take()) notices.push_back({said.title, said.message});
        return notices;
    };
    return setup;
}

SetLibraryModel& SetLibraryModel::shared(std::optional<Setup> first) {
    // Never destroyed: the documents and the engine link's callbacks may name it until exit.
    static SetLibraryModel* model = [&first] {
        try {
            return new SetLibraryModel(first ? std::move(*first) : Setup::standard());
        } catch (const Failure& failure) {
            qFatal("%s", failure.what());
        }
    }();
    return *model;
}

SetLibraryModel::SetLibraryModel(Setup setup) : setup_(std::move(setup)), folder_(setup_.folder) {
    std::error_code made;
    std::filesystem::create_directories(folder_.path(), made);
    if (made || !std::filesystem::is_directory(folder_.path()))
        throw Failure("Could not open the sets folder: " +
                      (made ? made.message() : std::string("not a folder: ") + folder_.path()));

    // Without a watcher (the watch limit is reached) the model goes on: its own operations
    // still list the folder again.
    QPointer<SetLibraryModel> self(this);
    watcher_ = FolderWatcher::make(folder_.path(), setup_.watchLatency, [self] {
        if (self) self->relist();
    });
    relist();

    restore();
    sayLastRun();
}

SetLibraryModel::~SetLibraryModel() {
    if (setup_.link) SetDocument::routeEngineLoss(*setup_.link, nullptr);
}

// Start-up

void SetLibraryModel::removeAbandonedTemporaries(const FileUrl& folder) {
    ExportsUnderWay::removeAbandoned();
    const std::string extension = "." + std::string(SetLibrary::fileExtension);
    Files::removeAbandonedTemporariesIn(folder.path(), extension);
    for (const std::filesystem::path& kept : SetDocument::keptFolders()) Files::removeAbandonedTemporariesIn(kept, extension, 0);
    try {
        Files::removeAbandonedTemporaries(SetDocument::recoveryFile().url());
    } catch (const std::exception&) {
        // No folder for the recovery file: nothing was written there either.
    }
}

QCoro::Task<> SetLibraryModel::sayLastRun() {
    if (!setup_.lastRunNotices) co_return;
    QPointer<SetLibraryModel> self(this);
    auto reading = inBackground<std::vector<SetDocument::Notice>>(setup_.lastRunNotices);
    const Attempt<std::vector<SetDocument::Notice>> read = co_await reading;
    if (!self || !read.value) co_return;
    for (const SetDocument::Notice& notice : *read.value) emit self->closedSetNoticed(notice.title, notice.message);
}

void SetLibraryModel::restore() {
    snapshot_ = QuitSnapshot::take(*setup_.defaults);
    restoring_ = true;
    if (!setup_.link) {
        finishRestore(nullptr);
        return;
    }
    // An engine that listens may take up to the reply time-out to answer hello, or never
    // answer (a stopped one): the look runs beside the main thread, so the window comes up and
    // answers meanwhile. Without a listener the answer comes at once.
    QPointer<SetLibraryModel> self(this);
    setup_.link->openInBackground([self](std::shared_ptr<EngineClient> client) {
        if (self) self->finishRestore(std::move(client));
    });
}

// Each step of the restore that opens a set goes on once the set is read (`then`); the steps
// and their order are those of a restore that read every set at once.
void SetLibraryModel::finishRestore(std::shared_ptr<EngineClient> client) {
    // Quit before the engine answered: closeAll has put the snapshot back for the next start.
    if (closedAll_) return;
    const std::optional<EngineState> state = client ? client->state() : std::nullopt;
    if (!state) {
        restoreWithoutEngine();
        return;
    }
    if (state->set && state->main && state->main->isPlaying && isAbsoluteSetFile(*state->set)) {
        replaceLoaded(*state->set);
        then([this, client, state] {
            if (loaded_ && loaded_->fileURL().isSameFile(*state->set)) {
                if (state->monitor) request(*client, EngineRequest{EngineRequest::DropMonitor{}});
                loaded_->adopt(std::make_shared<EnginePlayer>(state->main->id, setup_.link));
                endRestore();
                return;
            }
            request(*client, EngineRequest{EngineRequest::Reset{}});
            restoreWithoutEngine();
        });
        return;
    }
    request(*client, EngineRequest{EngineRequest::Reset{}});
    restoreWithoutEngine();
}

void SetLibraryModel::restoreWithoutEngine() {
    const auto recovery = SetDocument::claimRecovery();
    if (!recovery) {
        restoreLastSet();
        return;
    }
    replaceLoaded(recovery->set);
    then([this, recovery = *recovery] {
        if (loaded_ && loaded_->fileURL().isSameFile(recovery.set)) {
            loaded_->resume(recovery);
            endRestore();
            return;
        }
        try {
            RecoveryWriter::shared().remove(SetDocument::recoveryFile(), {});
        } catch (const std::exception&) {
        }
        restoreLastSet();
    });
}

void SetLibraryModel::restoreLastSet() {
    const auto lastSet = setup_.defaults->string(lastSetKey);
    const FileUrl url = lastSet && !lastSet->isEmpty()
                            ? FileUrl::fromPath(std::filesystem::absolute(lastSet->toStdString()).string(),
                                                lastSet->endsWith(QLatin1Char('/')))
                            : FileUrl();
    const bool there = !url.path().empty() && itemExists(url.path());
    if (there)
        replaceLoaded(url);
    else
        loadAnySet();
    then([this, there] {
        // Nothing else is tried: the set is there, and the user learns why it did not open.
        if (there && !loaded_ && error_ && setup_.showOpenFailure)
            QMetaObject::invokeMethod(
                this, [this, reason = *error_] { setup_.showOpenFailure(reason); }, Qt::QueuedConnection);
        if (loaded_ && snapshot_) loaded_->restore(*snapshot_);
        endRestore();
    });
}

void SetLibraryModel::endRestore() {
    restoring_ = false;
    snapshot_.reset();
    // What the user asked for meanwhile comes after the restore, in the order asked, as it
    // would had the restore not waited.
    for (const std::function<void()>& request : std::exchange(afterRestore_, {})) request();
}

void SetLibraryModel::request(EngineClient& client, const EngineRequest& request) {
    // Over the connection the look made; one that closed since reached an engine that is gone.
    try {
        client.request(request, setup_.replyTimeout);
    } catch (const std::exception&) {
        // The answer is not used: a failed reset or drop leaves nothing to do.
    }
}

// Fields

void SetLibraryModel::setItems(std::vector<SetLibrary::Item> items) {
    assignChanged(this, items_, std::move(items), &SetLibraryModel::itemsChanged);
}

void SetLibraryModel::setError(std::optional<QString> error) {
    assignChanged(this, error_, std::move(error), &SetLibraryModel::errorChanged);
}

void SetLibraryModel::setPendingAdd(std::optional<PendingAdd> pending) {
    if (!pending && !queuedAdds_.empty()) {
        pending = std::move(queuedAdds_.front());
        queuedAdds_.pop_front();
    }
    pendingAdd_ = std::move(pending);
    emit pendingAddChanged();
}

void SetLibraryModel::setBrowsePane(BrowsePane pane) {
    assignChanged(this, browsePane_, pane, &SetLibraryModel::browsePaneChanged);
}

void SetLibraryModel::setLoaded(SetDocument* document) {
    if (loaded_) disconnect(loaded_, &SetDocument::fileURLChanged, this, &SetLibraryModel::remember);
    loaded_ = document;
    // Followed where another program renamed or moved it, or kept beside it: the next start
    // opens it there.
    if (loaded_) connect(loaded_, &SetDocument::fileURLChanged, this, &SetLibraryModel::remember);
    // The engine plays the loaded set, so its loss is the loaded document's to handle.
    if (setup_.link) SetDocument::routeEngineLoss(*setup_.link, loaded_);
    emit loadedChanged();
}

void SetLibraryModel::setBrowsed(SetDocument* document) {
    browsed_ = document;
    emit browsedChanged();
}

void SetLibraryModel::setUndoGroup(QUndoGroup* group) {
    undoGroup_ = group;
    for (SetDocument* document : openDocuments()) document->setUndoGroup(group);
}

bool SetLibraryModel::contains(const FileUrl& url) const {
    const auto inside = pathComponents(url.standardizedPath());
    const auto root = pathComponents(folder_.standardizedPath());
    return inside.size() > root.size() && std::equal(root.begin(), root.end(), inside.begin());
}

std::vector<SetDocument*> SetLibraryModel::openDocuments() const {
    std::vector<SetDocument*> documents;
    if (loaded_) documents.push_back(loaded_);
    if (browsed_ && browsed_ != loaded_) documents.push_back(browsed_);
    return documents;
}

void SetLibraryModel::remember() {
    if (loaded_)
        setup_.defaults->set(lastSetKey, QString::fromStdString(loaded_->fileURL().path()));
    else
        setup_.defaults->remove(lastSetKey);
}

void SetLibraryModel::relist() {
    try {
        setItems(SetLibrary::items(folder_, listingCache_));
    } catch (const std::exception& failure) {
        setItems({});
        setError(describe(failure));
    }
    // Groups made since the last look are watched too.
    if (watcher_) watcher_->rewatch();
}

// Loading and browsing

bool SetLibraryModel::mayReplace(const FileUrl& url, bool loads, std::function<void()> goOn) {
    std::vector<SetDocument*> closing;
    for (SetDocument* document : {loads ? loaded_ : nullptr, browsed_ != loaded_ ? browsed_ : nullptr})
        if (document && !document->fileURL().isSameFile(url) && document->hasUnsavedChange()) closing.push_back(document);
    if (closing.empty() || !setup_.mayClose) return true;
    return setup_.mayClose(closing, std::move(goOn));
}

void SetLibraryModel::load(const FileUrl& url, bool asking) {
    if (restoring_) {
        afterRestore_.push_back([this, url, asking] { load(url, asking); });
        return;
    }
    QPointer<SetLibraryModel> self(this);
    if (!mayReplace(url, true, [self, url, asking] {
            if (self) self->load(url, asking);
        }))
        return;
    if (asking && loaded_ && loaded_->isPlaying() && !loaded_->fileURL().isSameFile(url)) {
        QMetaObject::invokeMethod(
            this,
            [self, url] {
                if (!self || !self->setup_.confirmStop) return;
                if (self->setup_.confirmStop(text("Loading another set stops the music."), text("Load")) && self)
                    self->replaceLoaded(url);
            },
            Qt::QueuedConnection);
        return;
    }
    replaceLoaded(url);
}

void SetLibraryModel::browse(const FileUrl& url) {
    if (restoring_) {
        afterRestore_.push_back([this, url] { browse(url); });
        return;
    }
    QPointer<SetLibraryModel> self(this);
    if (!mayReplace(url, false, [self, url] {
            if (self) self->browse(url);
        }))
        return;
    openSet(url, false);
}

std::optional<FileUrl> SetLibraryModel::browsing() const {
    for (auto open = opens_.rbegin(); open != opens_.rend(); ++open)
        if (open->url) return open->url;
    if (browsed_) return browsed_->fileURL();
    return std::nullopt;
}

void SetLibraryModel::openSet(const FileUrl& url, bool loads) {
    // Nothing opens after quitting.
    if (closedAll_) return;
    // The last one asked wins: a load drops every open still waiting (whose set it would
    // replace at once), a browse every browse; asked again, the one waiting stays (a load
    // after a browse of the same set makes it a load).
    const bool again = !opens_.empty() && opens_.back().url && opens_.back().url->isSameFile(url);
    for (std::size_t i = opens_.size(); i-- > 0;) {
        const Open& open = opens_[i];
        if (!open.url || (again && i + 1 == opens_.size()) || !(loads || !open.loads)) continue;
        // The read under way is dropped: its set is not shown.
        if (i == 0 && reading_) *std::exchange(reading_, nullptr) = false;
        opens_.erase(opens_.begin() + std::ptrdiff_t(i));
    }
    if (again)
        opens_.back().loads = opens_.back().loads || loads;
    else
        opens_.push_back(Open{url, loads, {}});
    emit openingChanged();
    advance();
}

void SetLibraryModel::then(std::function<void()> step) {
    opens_.push_back(Open{std::nullopt, false, std::move(step)});
    advance();
}

void SetLibraryModel::advance() {
    bool ended = false;
    while (!opens_.empty() && !reading_) {
        if (!opens_.front().url) {
            const std::function<void()> step = std::move(opens_.front().step);
            opens_.pop_front();
            step();
            continue;
        }
        const FileUrl url = *opens_.front().url;
        const bool loads = opens_.front().loads;
        if (!openDocument(url)) {
            reading_ = std::make_shared<bool>(true);
            reading(url, reading_);
            break;
        }
        // Open already: shown at once, with nothing to read.
        opens_.pop_front();
        ended = true;
        show(url, loads, std::nullopt, {});
    }
    if (ended) emit openingChanged();
}

QCoro::Task<> SetLibraryModel::reading(FileUrl url, std::shared_ptr<bool> wanted) {
    QPointer<SetLibraryModel> self(this);
    SetDocument::Setup setup = documentSetup();
    // A file another program is writing in place is waited for here, beside the main thread.
    auto read = inBackground<SetDocument::Opened>([url, timing = setup.fileTiming] { return SetDocument::read(url, timing); });
    Attempt<SetDocument::Opened> attempt = co_await read;
    if (!self || !*wanted) co_return;
    self->reading_.reset();
    const Open open = std::move(self->opens_.front());
    self->opens_.pop_front();
    if (attempt.failure)
        self->setError(describe(attempt.failure));
    else
        self->show(url, open.loads, std::move(attempt.value), std::move(setup));
    emit self->openingChanged();
    self->advance();
}

SetDocument::Setup SetLibraryModel::documentSetup() {
    SetDocument::Setup setup = setup_.documentSetup();
    // A set another program renames or moves within the sets folder is followed there, and a
    // change its own folder cannot hold goes there.
    setup.lookIn.push_back(folder_.path());
    // What a document's last save did after the model closed it is said in the window.
    QPointer<SetLibraryModel> self(this);
    setup.closedNotice = [self](const SetDocument::Notice& notice) {
        if (self) emit self->closedSetNoticed(notice.title, notice.message);
    };
    return setup;
}

void SetLibraryModel::show(const FileUrl& url, bool loads, std::optional<SetDocument::Opened> read,
                           SetDocument::Setup setup) {
    if (loaded_ && loaded_->fileURL().isSameFile(url)) {
        replaceBrowsed(loaded_);
    } else if (!browsed_ || !browsed_->fileURL().isSameFile(url)) {
        auto* document = new SetDocument(url, std::move(*read), std::move(setup));
        document->setParent(this);
        document->start();
        if (undoGroup_) document->setUndoGroup(undoGroup_);
        replaceBrowsed(document);
    }
    // The browsed set becomes the loaded set too; a set already loaded writes no "lastSet".
    if (!loads || !browsed_ || browsed_ == loaded_) return;
    if (loaded_) closeDocument(loaded_);
    setLoaded(browsed_);
    remember();
}

void SetLibraryModel::replaceBrowsed(SetDocument* document) {
    if (browsed_ == document) return;
    if (browsed_ && browsed_ != loaded_) closeDocument(browsed_);
    setBrowsed(document);
}

void SetLibraryModel::closeDocument(SetDocument* document) {
    if (trashed_.erase(document))
        document->discard();
    else
        document->close();
    document->deleteLater();
}

void SetLibraryModel::loadChosenSet() {
    if (!setup_.chooseSet) return;
    if (const auto chosen = setup_.chooseSet(folder_)) load(*chosen, true);
}

void SetLibraryModel::playOrPreview(const Track& track, const PlacedEntry& entry, SetDocument* document) {
    if (loaded_ && loaded_->isPlaying()) {
        loaded_->preview(track, entry, std::nullopt);
        return;
    }
    if (!document) return;
    load(document->fileURL(), true);
    // The document is open, so it is loaded as soon as the opens asked before it are done.
    then([this, document = QPointer<SetDocument>(document), id = track.id()] {
        if (document && loaded_ == document) loaded_->play(id);
    });
}

std::vector<FileUrl> SetLibraryModel::setURLs(const std::vector<SetLibrary::Item>& items,
                                              const std::optional<FileUrl>& loadedOutside) {
    std::vector<FileUrl> urls;
    if (loadedOutside) urls.push_back(*loadedOutside);
    appendSets(items, urls);
    return urls;
}

std::optional<std::int64_t> SetLibraryModel::indexOf(const FileUrl& url, const std::vector<FileUrl>& urls) {
    const std::string key = url.standardizedPath();
    for (std::size_t i = 0; i < urls.size(); ++i)
        if (urls[i].standardizedPath() == key) return std::int64_t(i);
    return std::nullopt;
}

std::vector<FileUrl> SetLibraryModel::setURLs() const {
    std::optional<FileUrl> outside;
    if (loaded_ && !contains(loaded_->fileURL())) outside = loaded_->fileURL();
    return setURLs(items_, outside);
}

std::optional<std::int64_t> SetLibraryModel::browsedSetIndex() const {
    const std::optional<FileUrl> shown = browsing();
    if (!shown) return std::nullopt;
    return indexOf(*shown, setURLs());
}

void SetLibraryModel::closeAll() {
    closedAll_ = true;
    // Sets still being read are not opened any more.
    if (reading_) *std::exchange(reading_, nullptr) = false;
    opens_.clear();
    std::optional<QuitSnapshot> snapshot;
    if (loaded_) {
        snapshot = QuitSnapshot{loaded_->fileURL(), std::nullopt, loaded_->timelinePosition()};
        if (const auto& player = loaded_->player(); player && player->isPlaying())
            snapshot->playheadBar = player->currentBar();
    } else if (restoring_) {
        // Nothing was restored yet: what the snapshot would have restored is still to come.
        snapshot = snapshot_;
    }
    bool stored = false;
    if (snapshot) {
        try {
            snapshot->store(*setup_.defaults);
            stored = true;
        } catch (const std::exception&) {
        }
    }
    // Nothing to restore next time rather than the snapshot of an earlier quit.
    if (!stored) setup_.defaults->remove(QStringLiteral("quitSnapshot"));
    for (SetDocument* document : openDocuments()) {
        if (trashed_.erase(document))
            document->discard();
        else
            document->close(SetDocument::Closing::runEnds);
    }
}

void SetLibraryModel::loadAnySet() {
    if (const auto first = firstSet(items_)) {
        replaceLoaded(*first);
        return;
    }
    if (const std::optional<FileUrl> made = createSetFile(folder_)) openSet(*made, false);
    then([this] {
        if (browsed_) replaceLoaded(browsed_->fileURL());
    });
}
