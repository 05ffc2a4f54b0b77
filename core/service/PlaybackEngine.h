#pragma once

#include "feed/FeedState.h"
#include "feed/ShowChange.h"
#include "feed/ShowTimeline.h"
#include "config/FileUrl.h"
#include "config/Uuid.h"
#include "engine/BandMeter.h"
#include "engine/UnreadableFile.h"
#include "protocol/EngineFailure.h"
#include "protocol/EngineReply.h"
#include "protocol/EngineRequest.h"
#include "protocol/EngineState.h"
#include "service/FeedServer.h"
#include "set/SetLayout.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class MIDIClockSender;
class MIDIForwarder;
class SetPlayer;
class SourceCache;
class SyncPulseOutput;

// What the engine plays: at most one main player and one monitor player that follows it, the
// set the main player belongs to, the show for the visuals, and the outputs that follow the
// main player's playhead (MIDI clock, MIDI forwarding, sync pulses). It executes every request
// of the application and does the periodic work of the state publisher.
//
// Not thread-safe by itself: the request server calls every member while holding its one
// engine lock. The players and outputs it drives guard themselves against their own threads.
class PlaybackEngine {
public:
    // Makes a new player: with no player to follow a main player (which feeds the output
    // tap), else a monitor player that follows the given one (the engine drops a monitor
    // before the player it follows). Throws when no player can be made (no usable output
    // device, for example).
    using PlayerFactory = std::function<std::shared_ptr<SetPlayer>(const SetPlayer* following)>;

    // Failures of outputs not yet pushed to the application, by output id, in the order the
    // outputs first failed; a newer failure of one output replaces its older one.
    using OutputFailures = std::vector<std::pair<Uuid, EngineFailure>>;

    // `clock` and `forwarder` are absent when MIDI could not be started (`midiError` then
    // says why) or is handed in later (`attachMIDI`); `pulses` is absent only where an engine
    // has no sync-pulse output. `sources`, the decoded files the factory's players share,
    // keeps only the files of the layouts the players hold (`SourceCache::keepOnly`), from
    // the first request on: what was decoded for a set the engine no longer plays, or for
    // tracks no longer in a set it plays, goes as the request that dropped them is answered.
    PlaybackEngine(std::string build, PlayerFactory makePlayer, std::shared_ptr<MIDIClockSender> clock,
                   std::shared_ptr<MIDIForwarder> forwarder, std::shared_ptr<SyncPulseOutput> pulses,
                   std::optional<std::string> midiError, std::shared_ptr<SourceCache> sources = nullptr);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Executes one request. Throws EngineFailure (unknownPlayer, noMainPlayer) or the error of
    // a player or of the factory.
    EngineReply::Outcome perform(const EngineRequest& request);

    // `perform`, with every error turned into `failed`: an EngineFailure unchanged, a set
    // player's failure as outputUnavailable, any other error as `failed` with its text.
    EngineReply::Outcome handle(const EngineRequest& request) noexcept;

    // The set, both players and the host time of this call.
    EngineState state() const;

    // One step of periodic work: lets each player leave a lost output or move to the one
    // asked for, collects output failures and the files the players could not read, pauses a
    // player that has played past the end of its layout, and keeps the sync pulses in step
    // with the main player. Never fails.
    void tick();

    // The main player's play state and the band levels of what the audience hears; absent
    // without a main player. The monitor player never shows here.
    std::optional<FeedState> feedState();

    // True when the main or the monitor player plays (from the moment a start is asked).
    bool isPlaying() const;

    // The pending output failures; leaves none behind.
    OutputFailures takeOutputFailures();
    // The files the players could not read, not yet told, one entry a file; leaves none behind.
    std::vector<UnreadableFile> takeUnreadableFiles();

    // The show for the visuals; none without one.
    const std::shared_ptr<const ShowTimeline>& show() const { return show_.timeline; }
    // The show with its revision and the changes that led to it, for the feed.
    const FeedShow& feedShow() const { return show_; }

    // The id under which failures of the sync-pulse output are reported; no player has it.
    const Uuid& pulseOutputID() const { return pulseOutputID_; }

    // The engine's answer for an error of a request or an output.
    static EngineFailure failure(std::exception_ptr error);

    // The MIDI clock sender and forwarder, made once the engine already serves (absent when
    // MIDI could not be started; `midiError` then says why, in hello from now on): they take
    // the last sync settings and forwarding routes asked for and follow the main player.
    // Until then `sync` and `forward` are only kept.
    void attachMIDI(std::shared_ptr<MIDIClockSender> clock, std::shared_ptr<MIDIForwarder> forwarder,
                    std::optional<std::string> midiError);
    // Lets go of the MIDI clock sender and forwarder (for the end of the program, which closes
    // their JACK clients) and hands them back; they follow nothing any more.
    std::pair<std::shared_ptr<MIDIClockSender>, std::shared_ptr<MIDIForwarder>> detachMIDI();

private:
    struct Slot {
        Uuid id;
        std::shared_ptr<SetPlayer> player;
        std::optional<SetLayout> layout;
        std::int64_t changes = 0;  // updates taken since the last load
    };
    // How many changes the feed keeps for readers a few revisions behind.
    static constexpr std::size_t keptShowChanges = 16;

    EngineReply::Outcome performRequest(const EngineRequest& request);
    void perform(const PlayerCommand& command, Slot& slot);
    void dropPlayers();
    // Hands the source cache the files of the layouts the players hold, when they changed.
    void keepSourcesInUse() noexcept;
    void storeFailure(const Uuid& id, std::exception_ptr error);
    std::optional<EnginePlayerState> state(const std::optional<Slot>& slot) const;
    void setPulsesPlaying();
    void applySync();
    // Takes the show a `show` request carries (none clears it).
    void replaceShow(const std::optional<ShowTimeline>& show);
    // Takes a `showUpdate`; throws outOfStep when it was made from another show.
    void updateShow(const EngineRequest::ShowUpdate& update);

    std::string build_;
    PlayerFactory makePlayer_;
    std::shared_ptr<MIDIClockSender> clock_;
    std::shared_ptr<MIDIForwarder> forwarder_;
    std::shared_ptr<SyncPulseOutput> pulses_;
    std::optional<std::string> midiError_;
    // The last sync settings and forwarding routes asked for.
    std::optional<EngineRequest::Sync> sync_;
    std::optional<EngineRequest::Forward> forward_;
    std::optional<FileUrl> set_;
    std::optional<Slot> main_;
    std::optional<Slot> monitor_;
    std::shared_ptr<SourceCache> sources_;
    bool layoutsChanged_ = true;  // players or their layouts changed since the cache was told
    FeedShow show_;
    std::int64_t showChanges_ = 0;  // show updates taken since the last `show` request
    std::optional<BandMeter> meter_;
    OutputFailures outputFailures_;
    std::vector<UnreadableFile> unreadable_;
    Uuid pulseOutputID_;
};
