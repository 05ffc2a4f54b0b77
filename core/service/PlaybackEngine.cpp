/*
 * Carries out the application's requests on two optional players, a main one and a monitor that is
 * built on it, and keeps the MIDI clock, the forwarder and the sync pulses on the main player's
 * clock. A request enters at `handle`, which turns exceptions into failed replies; `perform` trims
 * the source cache after it, and `performRequest` does the work. Between requests `tick` switches
 * outputs, gathers failures and pauses a player at the end of its layout, while `state` and
 * `feedState` take snapshots for the application and the feed. Nothing here locks: `EngineServer`
 * makes its calls while holding its own engine lock, and another caller needs the same exclusion.
 */
#include "service/PlaybackEngine.h"

#include "feed/HostTime.h"
#include "engine/MIDIClockSender.h"
#include "engine/MIDIForwarder.h"
#include "engine/SetPlayer.h"
#include "engine/SetPlayerFailure.h"
#include "engine/SourceCache.h"
#include "engine/SyncPulseOutput.h"
#include "config/Overloaded.h"

#include <cmath>
#include <unordered_set>

namespace {

// Frames the band meter analyses per feed state.
constexpr std::int64_t meterFrames = BandMeter::size;

}  // namespace

// The clock, the forwarder, the pulse output and the source cache may each be null, and their uses
// below test for that. The pulse output gets an id of its own so that its failures fit in the same
// list as those of the players.
PlaybackEngine::PlaybackEngine(std::string build, PlayerFactory makePlayer, std::shared_ptr<MIDIClockSender> clock,
                               std::shared_ptr<MIDIForwarder> forwarder, std::shared_ptr<SyncPulseOutput> pulses,
                               std::optional<std::string> midiError, std::shared_ptr<SourceCache> sources)
    : build_(std::move(build)),
      makePlayer_(std::move(makePlayer)),
      clock_(std::move(clock)),
      forwarder_(std::move(forwarder)),
      pulses_(std::move(pulses)),
      midiError_(std::move(midiError)),
      sources_(std::move(sources)),
      pulseOutputID_(Uuid::random()) {}

PlaybackEngine::~PlaybackEngine() {
    // The monitor follows the main player, so it goes first.
    monitor_.reset();
    main_.reset();
}

// Rethrows the stored exception to sort it by type. Handlers are tried from top to bottom, so the
// specific types must stay ahead of `std::exception`. The pointer must not be null.
EngineFailure PlaybackEngine::failure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EngineFailure& failure) {
        return failure;
    } catch (const SetPlayerFailure&) {
        return EngineFailure(EngineFailure::Case::outputUnavailable);
    } catch (const std::exception& other) {
        return EngineFailure::failed(other.what());
    } catch (...) {
        return EngineFailure::failed("An unknown error occurred.");
    }
}

// Nothing is rolled back on failure: what a request changed before it threw stays changed, and the
// reply carries the mapped failure.
EngineReply::Outcome PlaybackEngine::handle(const EngineRequest& request) noexcept {
    try {
        return perform(request);
    } catch (...) {
        return {EngineReply::Outcome::Failed{failure(std::current_exception())}};
    }
}

// Leaves the show and `set_` to the callers, which differ in what they clear.
void PlaybackEngine::dropPlayers() {
    monitor_.reset();
    main_.reset();
    layoutsChanged_ = true;
    // The followers let go of the dropped main player's clock: the MIDI clock stops and the
    // pulse train ends instead of running on from the last playhead until a new main player.
    if (clock_) clock_->follow(nullptr);
    if (forwarder_) forwarder_->follow(nullptr);
    if (pulses_) pulses_->follow(nullptr);
}

void PlaybackEngine::keepSourcesInUse() noexcept {
    if (!sources_ || !layoutsChanged_) return;
    try {
        // A set, because both players, or several entries of one layout, may use the same file.
        // Without any layout it stays empty and the cache is told to keep nothing.
        std::unordered_set<FileUrl> files;
        for (const std::optional<Slot>* slot : {&main_, &monitor_})
            if (*slot && (*slot)->layout)
                for (const PlacedEntry& entry : (*slot)->layout->entries) files.insert(entry.file);
        // The players dropped have ended, and the voices of those kept let go of a file
        // as they leave it: with the cache's own hold gone, its memory goes back.
        sources_->keepOnly(std::move(files));
        // Cleared last: if anything above throws, the flag stays set and the end of the next
        // request tries again.
        layoutsChanged_ = false;
    } catch (const std::exception&) {
        // Out of memory for the list: the cache keeps what it holds until the next change.
    }
}

EngineReply::Outcome PlaybackEngine::perform(const EngineRequest& request) {
    // Also after a request that failed: a failed createMain has dropped the players.
    struct Tell {
        PlaybackEngine& engine;
        // Runs on a normal return and also while an exception unwinds. A second exception at that
        // point would end the program, which is why `keepSourcesInUse` is noexcept.
        ~Tell() { engine.keepSourcesInUse(); }
    } tell{*this};
    return performRequest(request);
}

// Holds one handler per kind of request. Handlers report failure by throwing, and `handle` makes
// the reply from it; each names `Outcome` as its return type because `std::visit` needs the same
// type from all of them.
EngineReply::Outcome PlaybackEngine::performRequest(const EngineRequest& request) {
    using Outcome = EngineReply::Outcome;
    return std::visit(
        Overloaded{
            [&](const EngineRequest::Hello&) -> Outcome { return {Outcome::Hello{build_, midiError_}}; },
            [&](const EngineRequest::CreateMain& create) -> Outcome {
                // The old players go before the new one is made. If `makePlayer_` throws, `main_`
                // stays empty, and player commands are refused as unknown until a later request
                // succeeds.
                dropPlayers();
                replaceShow(std::nullopt);
                std::shared_ptr<SetPlayer> player = makePlayer_(nullptr);
                Slot slot{Uuid::random(), std::move(player), std::nullopt};
                if (clock_) clock_->follow(slot.player->clock());
                if (forwarder_) forwarder_->follow(slot.player->clock());
                if (pulses_) pulses_->follow(slot.player->clock());
                set_ = create.set;
                // Copied out first, since the slot is moved from on the next line.
                const Uuid id = slot.id;
                main_ = std::move(slot);
                return {Outcome::Created{id}};
            },
            [&](const EngineRequest::CreateMonitor&) -> Outcome {
                // The monitor is made from the main player, so it cannot exist without one.
                if (!main_) throw EngineFailure(EngineFailure::Case::noMainPlayer);
                monitor_.reset();
                // Set before `makePlayer_`, which may throw: the old monitor is already gone, and
                // its files should be able to leave the cache either way.
                layoutsChanged_ = true;
                std::shared_ptr<SetPlayer> player = makePlayer_(main_->player.get());
                player->keepToItsOutput();
                monitor_ = Slot{Uuid::random(), std::move(player), std::nullopt};
                layoutsChanged_ = true;
                return {Outcome::Created{monitor_->id}};
            },
            [&](const EngineRequest::DropMonitor&) -> Outcome {
                monitor_.reset();
                layoutsChanged_ = true;
                return {Outcome::Done{}};
            },
            [&](const EngineRequest::Reset&) -> Outcome {
                // `EngineServer` also sends this request when it stops serving, so it has to work
                // with no player present.
                if (pulses_) pulses_->stopPlaying();
                dropPlayers();
                set_.reset();
                replaceShow(std::nullopt);
                return {Outcome::Done{}};
            },
            [&](const EngineRequest::Player& request) -> Outcome {
                // Each new player gets a fresh random id, so a late command for a replaced player
                // matches neither slot and is refused instead of acting on its successor.
                if (main_ && main_->id == request.id) {
                    try {
                        perform(request.command, *main_);
                    } catch (...) {
                        // A command that throws may already have started or stopped the player, so
                        // the pulses are matched to it before the failure goes on.
                        setPulsesPlaying();
                        throw;
                    }
                    setPulsesPlaying();
                } else if (monitor_ && monitor_->id == request.id) {
                    perform(request.command, *monitor_);
                } else {
                    throw EngineFailure(EngineFailure::Case::unknownPlayer);
                }
                return {Outcome::Done{}};
            },
            [&](const EngineRequest::Show& request) -> Outcome {
                if (!main_) throw EngineFailure(EngineFailure::Case::noMainPlayer);
                replaceShow(request.timeline);
                return {Outcome::Done{}};
            },
            [&](const EngineRequest::ShowUpdate& request) -> Outcome {
                if (!main_) throw EngineFailure(EngineFailure::Case::noMainPlayer);
                updateShow(request);
                return {Outcome::Done{}};
            },
            [&](const EngineRequest::Sync& request) -> Outcome {
                // Kept beyond this request, as `attachMIDI` applies it again to a clock and
                // forwarder that arrive later.
                sync_ = request;
                applySync();
                // The pulses are set here and not in `applySync`, which also runs when only the
                // MIDI side is exchanged.
                if (pulses_) {
                    pulses_->setOutput(request.pulseDevice, request.pulseChannel);
                    pulses_->setOffset(request.offset);
                }
                return {Outcome::Done{}};
            },
            [&](const EngineRequest::Forward& request) -> Outcome {
                forward_ = request;
                if (forwarder_) forwarder_->setRoutes(request.routes, request.tolerance);
                return {Outcome::Done{}};
            },
            [&](const EngineRequest::Quit&) -> Outcome {
                if (pulses_) pulses_->stopPlaying();
                dropPlayers();
                replaceShow(std::nullopt);
                return {Outcome::Done{}};
            },
        },
        request.value);
}

void PlaybackEngine::perform(const PlayerCommand& command, Slot& slot) {
    SetPlayer& player = *slot.player;
    std::visit(Overloaded{
                   [&](const PlayerCommand::Load& load) {
                       // Layout and flag are stored before the player loads, so the new files
                       // count as in use even if `load` throws.
                       slot.layout = load.layout;
                       slot.changes = 0;
                       layoutsChanged_ = true;
                       player.load(load.layout);
                   },
                   [&](const PlayerCommand::Update& update) {
                       // Applied to the layout held only when it is the one the change was made
                       // from; the sender then loads the whole layout.
                       if (!slot.layout || update.base != slot.changes || !update.change.applyTo(*slot.layout))
                           throw EngineFailure(EngineFailure::Case::outOfStep);
                       // Counts the updates since the last whole load. After a load the first
                       // update must carry base 0 and raises this to 1; a second one with base 0
                       // is then out of step. Counting before `load` keeps the number true to the
                       // layout held, even if the player throws.
                       ++slot.changes;
                       layoutsChanged_ = true;
                       player.load(*slot.layout);
                   },
                   [&](const PlayerCommand::Seek& seek) { player.seek(seek.seconds); },
                   [&](const PlayerCommand::Play&) { player.play(); },
                   [&](const PlayerCommand::PlayFrom& play) { player.play(play.seconds); },
                   [&](const PlayerCommand::Pause&) { player.pause(); },
                   [&](const PlayerCommand::MoveTo& move) { player.moveTo(move.seconds); },
                   [&](const PlayerCommand::MoveByBars& move) { player.moveByBars(move.bars); },
                   [&](const PlayerCommand::CancelMove&) { player.cancelMove(); },
                   [&](const PlayerCommand::SetLevels& levels) { player.setLevels(levels.own, levels.reference); },
                   // The player brings an amount outside 0 to 1 into the range.
                   [&](const PlayerCommand::SetCompressorAmount& compressor) { player.setCompressorAmount(compressor.amount); },
                   [&](const PlayerCommand::SetAntiPumping& antiPumping) { player.setAntiPumping(antiPumping.isOn); },
                   [&](const PlayerCommand::SetOutput& output) { player.setOutput(output.device, output.firstChannel); },
               },
               command.value);
}

void PlaybackEngine::replaceShow(const std::optional<ShowTimeline>& show) {
    // Reset even when the show turns out to be the same, because the sender counts its updates
    // from 0 after each whole show.
    showChanges_ = 0;
    // The same show again is no change: readers are not sent it again.
    const bool same = show ? show_.timeline && *show_.timeline == *show : !show_.timeline;
    if (same) return;
    show_.timeline = show ? std::make_shared<const ShowTimeline>(*show) : nullptr;
    ++show_.revision;
    // No chain of changes leads from the old show to this one. A reader holding revision 7 looks
    // for change 8, finds none and is sent the whole show.
    show_.changes.clear();
}

void PlaybackEngine::updateShow(const EngineRequest::ShowUpdate& update) {
    // `showChanges_` counts the updates accepted since the last whole show and is checked against
    // the sender's base; `show_.revision` counts what feed readers have to be told. The two must
    // not be mixed up.
    if (!show_.timeline || update.base != showChanges_) throw EngineFailure(EngineFailure::Case::outOfStep);
    // A copy: the feed may be sending the show held now.
    auto next = std::make_shared<ShowTimeline>(*show_.timeline);
    if (!update.change.applyTo(*next)) throw EngineFailure(EngineFailure::Case::outOfStep);
    ++showChanges_;
    // Such an update still counted above, since the sender's next base includes it, but the
    // revision stays and readers are sent no show frame.
    if (update.change.tracks.empty() && next->bpm == show_.timeline->bpm && next->totalBars == show_.timeline->totalBars)
        return;
    show_.timeline = std::move(next);
    ++show_.revision;
    // Each change is stored with the revision it produced, without gaps. With 5 and 6 kept, a
    // reader at 4 gets both; once 5 has been dropped, it gets the whole show.
    show_.changes.emplace_back(show_.revision, std::make_shared<const ShowChange>(update.change));
    if (show_.changes.size() > keptShowChanges) show_.changes.erase(show_.changes.begin());
}

// Does nothing until a first sync request has come.
void PlaybackEngine::applySync() {
    if (!sync_) return;
    if (clock_) {
        clock_->send(sync_->clockDestination);
        clock_->setOffset(sync_->offset);
    }
    if (forwarder_) forwarder_->setOffset(sync_->offset);
}

void PlaybackEngine::attachMIDI(std::shared_ptr<MIDIClockSender> clock, std::shared_ptr<MIDIForwarder> forwarder,
                                std::optional<std::string> midiError) {
    clock_ = std::move(clock);
    forwarder_ = std::move(forwarder);
    midiError_ = std::move(midiError);
    // The new objects missed the earlier requests, so the stored offset, destination and routes
    // are applied again, and then the current main player's clock if there is one.
    applySync();
    if (forwarder_ && forward_) forwarder_->setRoutes(forward_->routes, forward_->tolerance);
    if (!main_) return;
    if (clock_) clock_->follow(main_->player->clock());
    if (forwarder_) forwarder_->follow(main_->player->clock());
}

std::pair<std::shared_ptr<MIDIClockSender>, std::shared_ptr<MIDIForwarder>> PlaybackEngine::detachMIDI() {
    // Both let go of the main player's clock before they are handed out. The stored sync and
    // forward settings stay behind for the next `attachMIDI`; either returned pointer may be null.
    if (clock_) clock_->follow(nullptr);
    if (forwarder_) forwarder_->follow(nullptr);
    return {std::exchange(clock_, nullptr), std::exchange(forwarder_, nullptr)};
}

// Follows the main player only; a playing monitor gives no pulses.
void PlaybackEngine::setPulsesPlaying() {
    if (pulses_) pulses_->setPlaying(main_ && main_->player->isPlaying());
}

std::optional<EnginePlayerState> PlaybackEngine::state(const std::optional<Slot>& slot) const {
    if (!slot) return std::nullopt;
    const SetPlayer& player = *slot->player;
    EnginePlayerState state;
    state.id = slot->id;
    state.isPlaying = player.isPlaying();
    state.isSounding = player.isSounding();
    state.isHolding = player.isHolding();
    state.currentTime = player.currentTime();
    state.bpm = player.heardBPM();
    state.pendingMove = player.pendingMove();
    return state;
}

EngineState PlaybackEngine::state() const {
    EngineState state;
    state.set = set_;
    state.main = this->state(main_);
    state.monitor = this->state(monitor_);
    state.hostTime = HostTime::now();
    return state;
}

// Keeps one failure per output, the latest. An output that fails on every tick while no
// application is connected to take the list thus does not make it grow.
void PlaybackEngine::storeFailure(const Uuid& id, std::exception_ptr error) {
    EngineFailure mapped = failure(std::move(error));
    for (auto& [output, stored] : outputFailures_) {
        if (output == id) {
            stored = std::move(mapped);
            return;
        }
    }
    outputFailures_.emplace_back(id, std::move(mapped));
}

void PlaybackEngine::tick() {
    for (std::optional<Slot>* slot : {&main_, &monitor_}) {
        if (!*slot) continue;
        SetPlayer& player = *(*slot)->player;
        // Done before the failure is fetched, so one that the switch leaves behind is reported in
        // the same tick.
        player.switchToPendingOutput();
        if (std::exception_ptr error = player.takeOutputFailure()) storeFailure((*slot)->id, error);
        // A file is listed once until the list is taken; after that it can be reported again.
        for (UnreadableFile& file : player.takeUnreadableFiles())
            if (std::none_of(unreadable_.begin(), unreadable_.end(), [&](const UnreadableFile& told) { return told.file == file.file; }))
                unreadable_.push_back(std::move(file));
        const std::optional<double> bpm = player.heardBPM();
        if ((*slot)->layout && bpm && player.isPlaying()) {
            // A bar is four beats, so it lasts 240 / bpm seconds. At 120 bpm that is 2 seconds,
            // and a layout of 32 bars pauses its player once the time reaches 64 seconds.
            const double bar = player.currentTime() / (240.0 / *bpm);
            if (bar >= static_cast<double>((*slot)->layout->totalBars())) player.pause();
        }
    }
    if (pulses_) {
        // Comes after the loop so that a pause at the end of the layout reaches the pulses in the
        // same tick.
        setPulsesPlaying();
        pulses_->switchToPendingOutput();
        if (std::exception_ptr error = pulses_->takeOutputFailure()) storeFailure(pulseOutputID_, error);
    }
}

std::optional<FeedState> PlaybackEngine::feedState() {
    if (!main_) return std::nullopt;
    // Read once, so the time stamp sent and the audio window measured below belong to the same
    // moment.
    const double now = HostTime::now();
    SetPlayer& player = *main_->player;
    const HeardAudio& heard = *player.heard();
    if (!meter_) meter_.emplace(heard.sampleRate);
    FeedState state;
    state.isSounding = player.isSounding();
    state.currentTime = player.currentTime();
    state.hostTime = now;
    // The levels keep their initial value when nothing sounds, when no samples are available or
    // when a level is not finite.
    if (state.isSounding) {
        if (std::optional<std::vector<float>> samples = heard.mono(meterFrames, now)) {
            // Levels that cannot be written would stop the whole feed pass.
            const auto levels = meter_->levels(*samples);
            if (std::isfinite(levels.low) && std::isfinite(levels.mid) && std::isfinite(levels.high)) state.levels = levels;
        }
    }
    return state;
}

// Either player counts, so a monitor playing alone also keeps the server from exiting as idle.
bool PlaybackEngine::isPlaying() const {
    return (main_ && main_->player->isPlaying()) || (monitor_ && monitor_->player->isPlaying());
}

// Hands the list over and leaves an empty one, so each stored failure is given out once.
PlaybackEngine::OutputFailures PlaybackEngine::takeOutputFailures() { return std::exchange(outputFailures_, {}); }

std::vector<UnreadableFile> PlaybackEngine::takeUnreadableFiles() { return std::exchange(unreadable_, {}); }
