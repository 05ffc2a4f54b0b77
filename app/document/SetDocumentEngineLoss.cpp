// Engine loss and adoption: taking over a running engine's main player at launch, and
// cleaning up (and resuming) when the engine connection ends unexpectedly.
#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/EnginePlayer.h"
#include "app/document/SetDocument.h"
#include "app/document/UsageRecorder.h"
#include "protocol/EngineState.h"

#include <QPointer>

#include <functional>

void SetDocument::adopt(std::shared_ptr<EnginePlayer> player) {
    setup_.deviceSettings().registerPlayer(player);
    player_ = DocumentPlayer::engine(std::move(player));
    // The engine keeps playing the layout and show it has until the tracks are all known.
    holdsLayout_ = true;
    releasingLayout();
    refreshTransport();
}

QCoro::Task<> SetDocument::releasingLayout() {
    QPointer<SetDocument> self(this);
    co_await idle();
    if (!self || closed_) co_return;
    holdsLayout_ = false;
    syncPlayer();
}

void SetDocument::engineLost(const std::optional<EngineState>& state) {
    // The playback to carry over, taken before anything is dropped.
    std::optional<PlaybackRecovery> record;
    const auto id = player_ ? player_->engineID() : std::nullopt;
    if (state && id) {
        const auto main = state->player(*id);
        if (main && main->isSounding && main->bpm) {
            const double hostNow = setup_.hostNow ? setup_.hostNow() : setup_.engineLink()->hostTime();
            const double bar = (hostNow - state->hostTime + main->currentTime) / (240 / *main->bpm);
            record = PlaybackRecovery{fileURL_, bar, effectiveTempo(), wallNow(), resumes_};
        }
    }
    UsageRecorder::current().increment("engine.lost");
    // What a busy engine was waited for will not come from this one.
    if (playbackError_ == QString::fromUtf8(EngineClient::Failure(EngineClient::Failure::Case::busy).what()))
        setPlaybackError(QString::fromUtf8(EngineClient::Failure(EngineClient::Failure::Case::closed).what()));
    // The engine is gone: nothing is sent to the dropped players.
    player_.reset();
    monitor_.reset();
    // Monitor mode and previews end without a word to the engine (no endPreview).
    setMonitorModeValue(false);
    if (preview_) setPreview(std::nullopt);
    refreshTransport();
    if (!record) return;
    if (const auto resumed = record->resumed(wallNow(), setup_.config.recovery)) resuming(*resumed);
}

void SetDocument::engineBusy(EngineBusy busy) {
    const QString waiting = QString::fromUtf8(EngineClient::Failure(EngineClient::Failure::Case::busy).what());
    switch (busy) {
        case EngineLink::Busy::awaited:
            setPlaybackError(waiting);
            break;
        case EngineLink::Busy::answered:
            // Another failure said meanwhile stays.
            if (playbackError_ == waiting) clearPlaybackError();
            refreshTransport();
            break;
        case EngineLink::Busy::givenUp:
            setPlaybackError(QString::fromUtf8(EngineClient::Failure(EngineClient::Failure::Case::timedOut).what()));
            break;
    }
}

void SetDocument::routeEngineLoss(EngineLink& link, SetDocument* document) {
    if (!document) {
        link.onLost = nullptr;
        link.onUnreadable = nullptr;
        link.onBusy = nullptr;
        return;
    }
    QPointer<SetDocument> target(document);
    // Queued on the document, so a change noticed inside one of its operations is handled
    // after that operation, and not at all once the document is gone or closed.
    const auto queued = [target](std::function<void(SetDocument&)> call) {
        if (!target) return;
        QMetaObject::invokeMethod(
            target.data(),
            [target, call = std::move(call)] {
                if (target && !target->isClosed()) call(*target);
            },
            Qt::QueuedConnection);
    };
    link.onBusy = [queued](EngineLink::Busy busy) { queued([busy](SetDocument& document) { document.engineBusy(busy); }); };
    link.onUnreadable = [target](const FileUrl& file, const std::string& reason) {
        if (target && !target->isClosed()) target->markUnreadable(file, QString::fromStdString(reason));
    };
    link.onLost = [queued](const std::optional<EngineState>& state) {
        queued([state](SetDocument& document) { document.engineLost(state); });
    };
}
