// Playback recovery and the quit snapshot of a set document: the record of an audible
// playback, its claim at launch, resuming it, and restoring the playhead.
#include "app/document/SetDocument.h"
#include "app/document/UsageRecorder.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr double referenceEpoch = 978307200;

// `bar` rounded to the nearest whole bar (halves away from zero), limited to 0…total − 1.
double wholeBar(double bar, std::int64_t total) { return std::clamp(std::round(bar), 0.0, double(total - 1)); }

}  // namespace

PlaybackRecoveryFile SetDocument::recoveryFile() {
    return PlaybackRecoveryFile::userApplicationSupport(config().recovery);
}

double SetDocument::systemWallNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count() - referenceEpoch;
}

double SetDocument::wallNow() const { return setup_.wallNow ? setup_.wallNow() : systemWallNow(); }

PlaybackRecoveryFile SetDocument::playbackFile() const {
    return setup_.recoveryFile ? setup_.recoveryFile() : recoveryFile();
}

RecoveryWriter::Failed SetDocument::recoveryFailed() {
    return [self = QPointer<SetDocument>(this)](const QString& message) {
        if (self) self->setPlaybackError(message);
    };
}

void SetDocument::recordPlayback() {
    // The record is written beside the main thread, which never waits for the disk.
    if (player_ && player_->isPlaying()) {
        if (!player_->isSounding()) return;
        const double now = wallNow();
        if (lastRecorded_ && now - *lastRecorded_ < setup_.config.recovery.saveInterval) return;
        lastRecorded_ = now;
        try {
            RecoveryWriter::shared().write(playbackFile(), PlaybackRecovery{fileURL_, player_->currentBar(), effectiveTempo(), now, resumes_},
                                           recoveryFailed());
        } catch (const std::exception& failure) {
            setPlaybackError(QString::fromStdString(failure.what()));
        }
        return;
    }
    resumes_ = 0;
    if (!lastRecorded_) return;
    lastRecorded_.reset();
    try {
        RecoveryWriter::shared().remove(playbackFile(), recoveryFailed());
    } catch (const std::exception& failure) {
        setPlaybackError(QString::fromStdString(failure.what()));
    }
}

std::optional<PlaybackRecovery> SetDocument::claimRecovery() {
    try {
        return claimRecovery(recoveryFile(), systemWallNow(), config().recovery);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PlaybackRecovery> SetDocument::claimRecovery(const PlaybackRecoveryFile& file, double now,
                                                           const AppConfig::Recovery& config) {
    try {
        const auto record = file.read();
        if (!record) return std::nullopt;
        const auto claimed = record->resumed(now, config);
        if (claimed)
            file.write(*claimed);
        else
            file.remove();
        return claimed;
    } catch (const std::exception&) {
        try {
            file.remove();
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
}

void SetDocument::resume(const PlaybackRecovery& record) { resuming(record); }

QCoro::Task<> SetDocument::resuming(PlaybackRecovery record) {
    QPointer<SetDocument> self(this);
    co_await idle();
    if (!self || closed_) co_return;
    if (player_ && player_->isPlaying()) co_return;
    // The record stays only while a resume is under way or done. Removed after whatever the
    // writer was asked before.
    const auto forget = [this] {
        if (player_ && player_->isPlaying()) return;
        try {
            RecoveryWriter::shared().remove(playbackFile(), {});
        } catch (const std::exception&) {
        }
    };
    const auto bar = record.barAt(wallNow(), setup_.config.recovery.window);
    if (!bar || *bar >= double(layout().totalBars())) {
        forget();
        co_return;
    }
    withEngine(
        false,
        [this, record, forget] {
            if (player_ && player_->isPlaying()) return;
            // Advanced to now, however long the engine took to start.
            const std::shared_ptr<const SetLayout> held = sharedLayout();
            const SetLayout& planned = *held;
            const auto now = record.barAt(wallNow(), setup_.config.recovery.window);
            const auto player = now && *now < double(planned.totalBars()) ? ensurePlayer() : nullptr;
            if (!player) {
                forget();
                return;
            }
            resumes_ = record.resumes;
            const double seconds = wholeBar(*now, planned.totalBars()) * planned.barDuration();
            runTransport([&] { player->playFrom(seconds); });
            // A resume counts whether or not its start succeeded.
            UsageRecorder::current().increment("playback.recovered");
            refreshTransport();
        },
        forget);
}

void SetDocument::restorePlayhead(double bar) { restoringPlayhead(bar); }

QCoro::Task<> SetDocument::restoringPlayhead(double bar) {
    QPointer<SetDocument> self(this);
    co_await idle();
    if (!self || closed_) co_return;
    const auto restorable = [this] {
        return !(player_ && player_->isPlaying()) && !(monitor_ && monitor_->isPlaying()) && layout().totalBars() >= 1;
    };
    if (!restorable()) co_return;
    withEngine(false, [this, bar, restorable] {
        // Something may have played, or the set changed, while the engine started.
        if (!restorable()) return;
        const auto player = ensurePlayer();
        if (!player) return;
        const std::shared_ptr<const SetLayout> held = sharedLayout();
        const SetLayout& planned = *held;
        try {
            player->moveTo(wholeBar(bar, planned.totalBars()) * planned.barDuration());
        } catch (const std::exception& failure) {
            setPlaybackError(QString::fromStdString(failure.what()));
        }
        refreshTransport();
    });
}

void SetDocument::restore(const QuitSnapshot& snapshot) {
    if (!snapshot.of(fileURL_)) return;
    restoredTimeline_ = snapshot.timeline;
    if (snapshot.playheadBar) restorePlayhead(*snapshot.playheadBar);
}
