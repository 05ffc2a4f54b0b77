// The transport of a set document: the main player, play, pause, seeks and jumps, the
// engine's copy of the layout, and the views' tick.

#include "app/document/AssignChanged.h"
#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/EnginePlayer.h"
#include "app/document/SetDocument.h"
#include "app/document/UsageRecorder.h"
#include "platform/ProcessActivity.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

// Clamps a bar to 0 through total - 1, so a jump lands inside the set: with 8 bars, 9 becomes 7
// and -2 becomes 0. An empty layout is answered first, because std::clamp with an upper bound of
// -1 below its lower bound is undefined.
double SetDocument::limited(double bar, const SetLayout& layout) {
    const auto total = layout.totalBars();
    if (total <= 0) return 0;
    return std::clamp(bar, 0.0, double(total - 1));
}

void SetDocument::clearPlaybackError() {
    assignChanged(this, playbackError_, std::optional<QString>(), &SetDocument::playbackErrorChanged);
}

void SetDocument::setPlaybackError(const QString& message) {
    assignChanged(this, playbackError_, std::optional<QString>(message), &SetDocument::playbackErrorChanged);
}

// The main player

void SetDocument::withEngine(bool monitor, std::function<void()> action, std::function<void()> failed) {
    if (closed_) return;
    if (monitor && !monitorOutputUsable()) return;
    // A monitor action needs both players to exist before it may skip the engine link; with either
    // one absent it goes through the connection below. The action may therefore run before this
    // call returns or long after it, so callers capture plain values and fetch player and layout
    // inside the action.
    if (player_ && (!monitor || monitor_)) {
        action();
        return;
    }
    // Told at once when a connection is held; otherwise the start runs beside the main thread,
    // which handles everything the user does meanwhile, and the transport says it waits.
    const QPointer<SetDocument> self(this);
    // Raised before asking, since the callback can come at once and lowers it. A count and not a
    // flag, because several actions can wait for the same start.
    ++engineWaits_;
    setup_.engineLink()->connectedStarting([self, action = std::move(action), failed = std::move(failed)](
                                               std::shared_ptr<EngineClient> client, std::optional<std::string> failure) {
        // The document may have been destroyed while the engine was starting; nothing of it may be
        // touched then.
        if (!self) return;
        --self->engineWaits_;
        self->notePreparing();
        // Checked after the count is lowered, so a document closed during the wait does not stay
        // counted as waiting.
        if (self->closed_) return;
        if (client) {
            action();
            return;
        }
        self->setPlaybackError(QString::fromStdString(*failure));
        if (failed) failed();
    });
    // Announces a wait that is still open. If the callback already ran, the count is back down and
    // this finds nothing new to tell.
    notePreparing();
}

// Ends in three ways a caller has to tell apart: it throws on a closed link or a failed reply,
// returns null with the error already set when the reply holds neither a failure nor a player, and
// otherwise returns a player bound to the created id.
std::shared_ptr<EnginePlayer> SetDocument::createPlayer(const EngineRequest& request, const QString& notMade) {
    const std::shared_ptr<EngineLink> link = setup_.engineLink();
    const auto client = link->connected();
    if (!client) throw EngineClient::Failure(EngineClient::Failure::Case::closed);
    const EngineReply reply = client->request(request, link->config().replyTimeout);
    if (const auto* failed = std::get_if<EngineReply::Outcome::Failed>(&reply.outcome.value)) throw failed->failure;
    const auto* created = std::get_if<EngineReply::Outcome::Created>(&reply.outcome.value);
    if (!created) {
        setPlaybackError(notMade);
        return nullptr;
    }
    return std::make_shared<EnginePlayer>(created->id, link);
}

// Makes the main player on first use and hands out the same one afterwards. player_ is set only
// once the layout and show have been passed on, so an exception on the way leaves it empty,
// becomes the playback error, and lets the next call start again.
std::shared_ptr<DocumentPlayer> SetDocument::ensurePlayer() {
    if (player_) return player_;
    if (closed_) return nullptr;
    try {
        auto engine = createPlayer(EngineRequest{EngineRequest::CreateMain{fileURL_}},
                                   QCoreApplication::translate("SetDocument", "The audio engine did not make the player."));
        if (!engine) return nullptr;
        setup_.deviceSettings().registerPlayer(engine);
        auto made = DocumentPlayer::engine(engine);
        const SetLayout planned = layout().playable();
        made->send(PlayerCommand{PlayerCommand::Load{planned}});
        made->setShow(show(planned));
        player_ = std::move(made);
        return player_;
    } catch (const std::exception& failure) {
        setPlaybackError(QString::fromStdString(failure.what()));
        return nullptr;
    }
}

std::shared_ptr<DocumentPlayer> SetDocument::transportPlayer() {
    return monitorMode_ ? ensureMonitor() : ensurePlayer();
}

// In monitor mode the previewed layout is what bars and seconds are converted with; without a
// preview the document's own layout serves.
SetLayout SetDocument::transportLayout() const {
    if (monitorMode_)
        if (auto previewed = previewLayout()) return std::move(*previewed);
    return layout();
}

void SetDocument::runTransport(const std::function<void()>& action) {
    // Read before the action, which may itself change what plays. A start is recorded only when
    // neither player was playing beforehand and the action did not throw.
    const bool sounding = (player_ && player_->isPlaying()) || (monitor_ && monitor_->isPlaying());
    try {
        action();
    } catch (const std::exception& failure) {
        setPlaybackError(QString::fromStdString(failure.what()));
        return;
    }
    if (!sounding) UsageRecorder::current().playbackStarted(std::int64_t(tracks_.size()));
}

// Transport operations

void SetDocument::togglePlayback() {
    withEngine(monitorMode_, [this] {
        const auto player = transportPlayer();
        if (!player) return;
        const SetLayout planned = transportLayout();
        if (player->isPlaying()) {
            player->send(PlayerCommand{PlayerCommand::Pause{}});
        } else {
            // A playhead a hair before a bar line starts on that bar.
            double bar = std::floor(player->currentBar() + 0.0001);
            // In a set of 16 bars a playhead at 7.5 starts on 7, one at 7.99995 on 8, and one at
            // 15.99995 counts as 16, the end, and starts over from 0.
            bar = bar >= double(planned.totalBars()) ? 0 : limited(bar, planned);
            runTransport([&] { player->playFrom(bar * planned.barDuration()); });
        }
        refreshTransport();
    });
}

void SetDocument::seek(double seconds) {
    withEngine(monitorMode_, [this, seconds] {
        const auto player = transportPlayer();
        if (!player) return;
        const SetLayout planned = transportLayout();
        // Seeks snap to the nearest bar line: with bars of 2 s, 7.1 s is bar 3.55, rounded to 4,
        // so the player moves to 8 s.
        const double bar = limited(std::round(seconds / planned.barDuration()), planned);
        runTransport([&] { player->moveTo(bar * planned.barDuration()); });
        refreshTransport();
    });
}

// A move still pending counts as the position, so quick jumps add up: from bar 4, a jump to 5 that
// has not landed makes the next one start from 5 and reach 6. The pending move is in seconds,
// hence the division.
double SetDocument::barBase(DocumentPlayer& player, double barDuration) {
    if (const auto pending = player.pendingMove()) return *pending / barDuration;
    return player.currentBar();
}

void SetDocument::move(std::int64_t byBars) {
    withEngine(monitorMode_, [this, byBars] {
        const auto player = transportPlayer();
        if (!player) return;
        const SetLayout planned = transportLayout();
        // A sounding player gets the relative step and works out the target itself; otherwise the
        // absolute bar is worked out and limited here.
        if (player->isSounding()) {
            player->send(PlayerCommand{PlayerCommand::MoveByBars{byBars}});
        } else {
            const double bar = limited(std::round(barBase(*player, planned.barDuration())) + double(byBars), planned);
            runTransport([&] { player->moveTo(bar * planned.barDuration()); });
        }
        refreshTransport();
    });
}

void SetDocument::moveToTrack(bool forward) {
    withEngine(monitorMode_, [this, forward] {
        const auto player = transportPlayer();
        if (!player) return;
        const SetLayout planned = transportLayout();
        const auto target = planned.trackStart(barBase(*player, planned.barDuration()), forward);
        if (!target) return;
        const double bar = limited(double(*target), planned);
        runTransport([&] { player->moveTo(bar * planned.barDuration()); });
        refreshTransport();
    });
}

// The result points into the layout passed in and is valid only as long as that layout, which is
// why callers that use it hold the layout in a local.
const PlacedEntry* SetDocument::placed(const SetLayout& layout, const Uuid& id) {
    const auto entry = std::find_if(layout.entries.begin(), layout.entries.end(),
                                    [&](const PlacedEntry& placed) { return placed.id == id; });
    return entry == layout.entries.end() ? nullptr : &*entry;
}

void SetDocument::playOrMove(DocumentPlayer& player, double seconds) {
    if (player.isPlaying())
        runTransport([&] { player.moveTo(seconds); });
    else
        runTransport([&] { player.playFrom(seconds); });
    refreshTransport();
}

void SetDocument::play(const Uuid& fromStartOf) {
    endPreview();
    if (!placed(layout(), fromStartOf)) return;
    withEngine(monitorMode_, [this, fromStartOf] {
        // Looked up again, because the entry may have gone or moved while the engine was starting.
        const SetLayout planned = layout();
        const PlacedEntry* entry = placed(planned, fromStartOf);
        if (!entry) return;
        const auto player = transportPlayer();
        if (!player) return;
        playOrMove(*player, limited(double(entry->startBar), planned) * planned.barDuration());
    });
}

void SetDocument::seek(const Uuid& toStartOf) {
    const SetLayout planned = layout();
    const PlacedEntry* entry = placed(planned, toStartOf);
    if (!entry) return;
    endPreview();
    // seek(double) divides by the bar duration again, and its rounding absorbs the floating-point
    // remainder.
    seek(double(entry->startBar) * planned.barDuration());
}

// State

void SetDocument::refreshTransport() {
    // Kept from before the update so that the clean-up below runs once, on the change from playing
    // to stopped. isPlaying_ has to be updated before holdWhilePlaying(), which reads it.
    const bool wasPlaying = isPlaying_;
    assignChanged(this, isPlaying_, player_ && player_->isPlaying(), &SetDocument::isPlayingChanged);
    assignChanged(this, isMonitoring_, monitor_ && monitor_->isPlaying(), &SetDocument::isMonitoringChanged);
    notePreparing();
    recordPlayback();
    holdWhilePlaying();
    if (wasPlaying && !isPlaying_) {
        // Tracks whose files left the followed folder while they played go once playback stops,
        // and so do those whose files were found unreadable while the engine sounded them.
        if (holdsRemovals_) syncFolder();
        failUnreadableLater();
    }
}

void SetDocument::notePreparing() {
    const bool preparing = transportIsPreparing() || transportWaitsForEngine();
    if (preparing == preparingNoted_) return;
    preparingNoted_ = preparing;
    emit preparingChanged();
}

void SetDocument::holdWhilePlaying() {
    // The activity lives exactly as long as isPlaying_ is true; repeated refreshes keep the one
    // already held. Monitoring alone does not hold it.
    if (isPlaying_ == (playing_ != nullptr)) return;
    playing_ = isPlaying_ ? std::make_unique<ProcessActivity>("Plays a set") : nullptr;
}

double SetDocument::currentTime() const {
    if (!player_) return 0;
    // The position is kept in bars, so a tempo change alters the time and not the bar: bar 10 is
    // 20 s with bars of 2 s and 18.75 s with bars of 1.875 s.
    return player_->currentBar() * SetLayout::barDuration(effectiveTempo());
}

double SetDocument::transportTime() const {
    if (!monitorMode_) return currentTime();
    if (!monitor_) return 0;
    return monitor_->currentBar() * SetLayout::barDuration(effectiveTempo());
}

bool SetDocument::transportIsPlaying() const { return monitorMode_ ? isMonitoring_ : isPlaying_; }

bool SetDocument::transportIsPreparing() const {
    const std::shared_ptr<DocumentPlayer>& player = monitorMode_ ? monitor_ : player_;
    return player && player->isPlaying() && (!player->isSounding() || player->isHolding());
}

std::optional<double> SetDocument::pendingPlayheadBar() const {
    if (!player_) return std::nullopt;
    const auto pending = player_->pendingMove();
    if (!pending) return std::nullopt;
    return *pending / SetLayout::barDuration(effectiveTempo());
}

void SetDocument::playbackTick() {
    const SetLayout planned = layout();
    const double bar = currentTime() / planned.barDuration();
    std::set<Uuid> now;
    // An entry spans its start bar up to, but not including, its end: start 8 with cues 4 and 20
    // covers bars 8 to 24. Overlapping entries are both in the set.
    for (const PlacedEntry& entry : planned.entries)
        if (double(entry.startBar) <= bar && bar < double(entry.startBar + (entry.cueOutBar - entry.cueInBar)))
            now.insert(entry.id);
    const bool heardChanged = now != nowPlaying_;
    assignChanged(this, nowPlaying_, now, &SetDocument::nowPlayingChanged);
    if (heardChanged && holdsRemovals_) syncFolder();
    // nowPlaying_ follows the playhead even when paused, but played_ grows only during playback.
    const bool plays = player_ && player_->isPlaying();
    if (plays && !std::includes(played_.begin(), played_.end(), now.begin(), now.end())) {
        played_.insert(now.begin(), now.end());
        emit playedChanged();
    }
    const double tick = setup_.monotonicNow();
    // Each interval is credited by the state at its beginning: ticks at 10.0 and 10.5 playing and
    // 11.0 paused record 0.5 s twice, and later paused ticks record nothing.
    if (lastPlayingTick_) UsageRecorder::current().played(tick - *lastPlayingTick_);
    lastPlayingTick_ = plays ? std::optional<double>(tick) : std::nullopt;
    refreshTransport();
}
