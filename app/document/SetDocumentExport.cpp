#include "app/document/SetDocument.h"

#include "app/document/DeviceSettings.h"
#include "app/document/ExportPanel.h"
#include "app/document/ForEachConcurrently.h"
#include "app/document/UsageRecorder.h"
#include "config/MainThread.h"
#include "engine/SourceCache.h"
#include "platform/Files.h"
#include "platform/ProcessMemory.h"
#include "platform/RealtimeScheduling.h"
#include "tags/PlaylistWriter.h"

#include <QPointer>
#include <QScopeGuard>

#include <cmath>
#include <filesystem>
#include <future>

namespace {

void setError(SetDocument* document, std::optional<QString>& field, std::optional<QString> value,
              void (SetDocument::*signal)()) {
    if (field == value) return;
    field = std::move(value);
    emit(document->*signal)();
}

}  // namespace

const std::shared_ptr<SourceCache>& SetDocument::sources() {
    static const std::shared_ptr<SourceCache> cache =
        std::make_shared<SourceCache>(config().playback.cachedSources, config().playback.sampleRate);
    return cache;
}

bool SetDocument::canExport() const { return !tracks_.empty() && pendingCount() == 0 && !exportRun_; }

void SetDocument::exportMix(SetExporter::Format format) {
    if (!canExport()) return;
    const std::optional<FileUrl> destination = ExportPanel::current().choose(format);
    if (!destination) return;
    // Tracks found unreadable while they sounded are left out already.
    std::vector<Track> tracks = tracks_;
    for (Track& track : tracks)
        if (const auto found = unreadableLater_.find(track.entry.file); found != unreadableLater_.end())
            track.status = Track::Status::failed(found->second);
    const SetLayout planned = layout(tracks, effectiveTempo()).playable();
    const float amount = float(setup_.deviceSettings().compressorAmount() / 100.0);
    auto run = std::make_shared<ExportRun>();
    exportRun_ = run;
    setExportProgress(0.0);
    run->task = std::make_shared<QCoro::Task<>>(exportTask(run, planned, format, *destination, amount));
}

QCoro::Task<> SetDocument::exportTask(std::shared_ptr<ExportRun> run, SetLayout layout, SetExporter::Format format,
                                      FileUrl destination, float compressorAmount) {
    QPointer<SetDocument> self(this);
    // The run holds this task, so the task lets go of its run when it ends; otherwise each would
    // keep the other, and both would stay in memory for good.
    const auto releaseRun = qScopeGuard([&run] { run.reset(); });
    auto sources = SetDocument::sources();
    const AppConfig config = setup_.config;
    // Each report crosses to the main thread on its own; one arriving after the end finds no
    // progress to move and is dropped.
    std::function<void(double)> report = [self](double fraction) {
        MainThread::post([self, fraction] {
            if (self && self->exportProgress_) self->setExportProgress(fraction);
        });
    };
    auto rendering = inBackground<bool>([=] {
        // The render, its voices and the decodes they start run below what the user waits on,
        // on a thread made for them: a pool thread moved down would stay there for later work.
        std::async(std::launch::async, [&] {
            RealtimeScheduling::lowerCurrentThread();
            exportMixFile(layout, format, destination, sources, compressorAmount, true, config, report, run->cancelled);
        }).get();
        return true;
    });
    auto done = co_await rendering;
    // Whatever the end, the decoded tracks the render kept (hundreds of megabytes) are not
    // needed until the next export, and the render's freed blocks stay with the allocator
    // unless asked for.
    backgroundPool().start([sources = std::move(sources)] {
        sources->forget();
        ProcessMemory::returnFreedMemory();
    });
    if (!self) co_return;
    if (done.value) {
        UsageRecorder::current().use("export");
    } else {
        try {
            std::rethrow_exception(done.failure);
        } catch (const ExportCancelled&) {
        } catch (const SetExporter::SourceFailure& failure) {
            // The file is named and its tracks fail (one the engine sounds now once playback
            // stops): a set without them exports next time.
            setError(self, self->exportError_,
                     tr("“%1” could not be read.").arg(QString::fromStdString(failure.file.lastPathComponent())),
                     &SetDocument::exportErrorChanged);
            self->markUnreadable(failure.file, describe(failure.cause), Reader::other);
        } catch (const std::exception& error) {
            setError(self, self->exportError_, QString::fromStdString(error.what()), &SetDocument::exportErrorChanged);
        } catch (...) {
            setError(self, self->exportError_, tr("Unknown error"), &SetDocument::exportErrorChanged);
        }
    }
    if (self->exportRun_ == run) self->exportRun_.reset();
    self->setExportProgress(std::nullopt);
}

void SetDocument::exportMixFile(const SetLayout& layout, SetExporter::Format format, const FileUrl& destination,
                                std::shared_ptr<SourceCache> sources, float compressorAmount, bool antiPumping,
                                const AppConfig& config, const std::function<void(double)>& report,
                                const std::atomic<bool>& cancelled) {
    std::int64_t last = -1;
    SetExporter::export_(layout, format, destination, std::move(sources), compressorAmount, antiPumping,
                         config.playback, config.export_, [&](double fraction) {
                             // Throwing here stops the render after its present block; the
                             // exporter removes its temporary file and rethrows.
                             if (cancelled.load()) throw ExportCancelled();
                             const auto thousandths = std::int64_t(fraction * 1000);
                             if (thousandths == last) return;
                             last = thousandths;
                             report(fraction);
                         });
}

void SetDocument::cancelExport() {
    if (exportRun_) exportRun_->cancelled = true;
}

void SetDocument::setExportProgress(std::optional<double> progress) {
    if (exportProgress_ == progress) return;
    exportProgress_ = progress;
    emit exportProgressChanged();
}

void SetDocument::clearExportError() { setError(this, exportError_, std::nullopt, &SetDocument::exportErrorChanged); }

void SetDocument::exportPlaylist() {
    if (tracks_.empty()) return;
    const std::optional<FileUrl> destination = ExportPanel::current().choosePlaylist();
    if (!destination) return;
    std::vector<PlaylistWriter::Entry> entries;
    entries.reserve(tracks_.size());
    for (const Track& track : tracks_) {
        PlaylistWriter::Entry entry;
        entry.file = track.entry.file;
        entry.title = track.tags.title && !track.tags.title->empty()
                          ? *track.tags.title
                          : std::filesystem::path(track.entry.file.path()).stem().string();
        entry.artist = track.tags.artist;
        entry.duration = track.analysis ? std::optional<double>(track.analysis->duration) : track.headerDuration;
        entries.push_back(std::move(entry));
    }
    try {
        Files::writeAtomically(destination->path(), PlaylistWriter::m3u8(entries));
    } catch (const std::exception& error) {
        setError(this, playlistExportError_, QString::fromStdString(error.what()),
                 &SetDocument::playlistExportErrorChanged);
    }
}

void SetDocument::clearPlaylistExportError() {
    setError(this, playlistExportError_, std::nullopt, &SetDocument::playlistExportErrorChanged);
}
