// Adding tracks to sets, open or not, and taking in what is dropped on the sets sidebar.
#include "app/library/SetLibraryModel.h"

#include "analysis/AudioFileScanner.h"
#include "app/document/ForEachConcurrently.h"
#include "app/document/SetFileKeeper.h"
#include "app/library/ModelHelpers.h"
#include "set/SetFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

bool isDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}


std::vector<Track> readingTracks(const std::vector<FileUrl>& files) {
    std::vector<Track> tracks;
    tracks.reserve(files.size());
    for (const FileUrl& file : files) {
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = file;
        tracks.push_back(Track::reading(std::move(entry)));
    }
    return tracks;
}

// Scans what was dropped on a set for audio files off the main thread, then adds them.
QCoro::Task<> scanAndAdd(QPointer<SetLibraryModel> model, std::vector<FileUrl> items, FileUrl set) {
    auto scanning = inBackground<std::vector<AudioFileScanner::ItemScan>>([items] { return AudioFileScanner::scan(items); });
    auto scanned = co_await scanning;
    if (!model || !scanned.value) co_return;
    if (const std::optional<ImportReport> report = ImportReport::of(*scanned.value)) emit model->importReported(*report);
    const std::vector<FileUrl> files = AudioFileScanner::files(*scanned.value);
    if (files.empty()) co_return;
    model->addTracks(files, set);
}

}  // namespace

SetDocument* SetLibraryModel::openDocument(const FileUrl& set) const {
    for (SetDocument* document : openDocuments())
        if (document->fileURL().isSameFile(set)) return document;
    return nullptr;
}

void SetLibraryModel::queueAdd(PendingAdd pending) {
    if (pendingAdd_) {
        queuedAdds_.push_back(std::move(pending));
        return;
    }
    setPendingAdd(std::move(pending));
}

void SetLibraryModel::appendTracks(const std::vector<FileUrl>& files, const FileUrl& set) {
    // Opened while the tags were read or the question waited: the document's next save would
    // replace anything written to its file now.
    if (SetDocument* document = openDocument(set)) {
        document->importItems(files, std::nullopt);
        return;
    }
    // Beside the main thread: the read may wait for another program's write, and the write
    // waits for the disk. The end of the run waits for it like for the documents' saves.
    QPointer<SetLibraryModel> self(this);
    SetFileKeeper::runFileWork(
        [files, set, timing = setup_.documentSetup().fileTiming] { SetLibrary::addTracks(files, set, timing); },
        [self](const std::exception_ptr& failure) {
            if (!self) return;
            self->perform([&] {
                if (failure) std::rethrow_exception(failure);
            });
        });
}

void SetLibraryModel::addTracks(const std::vector<FileUrl>& files, const FileUrl& set) {
    if (files.empty()) return;
    if (SetDocument* document = openDocument(set)) {
        document->importItems(files, std::nullopt);
        return;
    }
    addToClosedSet(files, set);
}

QCoro::Task<> SetLibraryModel::addToClosedSet(std::vector<FileUrl> files, FileUrl url) {
    QPointer<SetLibraryModel> self(this);
    const SetDocument::Setup setup = setup_.documentSetup();
    auto reading = inBackground<SetDocument::Opened>([url, timing = setup.fileTiming] { return SetDocument::read(url, timing); });
    Attempt<SetDocument::Opened> read = co_await reading;
    if (!self) co_return;
    if (read.failure) {
        self->setError(describe(read.failure));
        co_return;
    }
    const SetFile set = std::move(read.value->set);
    auto readingNew = SetDocument::readingTags(readingTracks(files), setup);
    std::vector<Track> fresh = co_await readingNew;
    if (!self) co_return;
    std::vector<Track> present;
    for (const SetEntry& entry : set.entries) present.push_back(Track::reading(entry));
    auto readingPresent = SetDocument::readingTags(std::move(present), setup);
    present = co_await readingPresent;
    if (!self) co_return;

    if (std::optional<PendingImport> pending = PendingImport::holding(fresh, present, std::nullopt))
        self->queueAdd(PendingAdd{std::move(url), std::move(*pending)});
    else
        self->appendTracks(files, url);
}

void SetLibraryModel::resolveAdd(bool skippingDuplicates) {
    if (!pendingAdd_) return;
    const PendingAdd pending = *pendingAdd_;
    setPendingAdd(std::nullopt);
    std::vector<FileUrl> files;
    for (const Track& track : pending.pending.tracks)
        if (!skippingDuplicates || !pending.pending.duplicates.count(track.id())) files.push_back(track.entry.file);
    if (files.empty()) return;
    appendTracks(files, pending.set);
}

bool SetLibraryModel::drop(const std::vector<QUrl>& urls, const std::optional<SetLibrary::Item>& target) {
    const FileUrl destination = !target                 ? folder_
                                : target->isGroup()     ? target->url
                                                        : target->url.deletingLastPathComponent();
    // Entries of the library that move; everything else local is outside material. Audio files
    // inside the sets folder are material too: moving them would leave every set that names
    // them with an entry pointing nowhere.
    std::vector<FileUrl> moving;
    std::vector<FileUrl> outside;
    bool withLoadedSet = false;
    for (const QUrl& url : urls) {
        if (url.toString() == loadedSet) {
            withLoadedSet = true;
            continue;
        }
        if (!url.isLocalFile() || url.toLocalFile().isEmpty()) continue;
        const std::string path = url.toLocalFile().toStdString();
        const bool folder = isDirectory(path);
        const FileUrl file = FileUrl::fromPath(path, folder);
        if (contains(file) && (folder || SetLibrary::isSetFile(file)))
            moving.push_back(file);
        else
            outside.push_back(file);
    }
    const bool moved = move(moving, destination, withLoadedSet && loaded_);

    if (target && !target->isGroup()) {
        if (outside.empty()) return moved;
        scanAndAdd(QPointer<SetLibraryModel>(this), std::move(outside), target->url);
        return true;
    }

    std::vector<FileUrl> folders;
    std::copy_if(outside.begin(), outside.end(), std::back_inserter(folders),
                 [](const FileUrl& file) { return isDirectory(file.path()); });
    std::optional<FileUrl> created;
    if (!folders.empty())
        perform([&] {
            for (const FileUrl& followed : folders) created = SetLibrary::createSet(followed, destination);
        });
    if (created) browse(*created);
    return moved || created.has_value();
}
