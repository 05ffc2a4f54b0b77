#pragma once

#include "app/document/EngineLink.h"
#include "config/Uuid.h"
#include "feed/ShowTimeline.h"
#include "protocol/EnginePlayerState.h"
#include "protocol/PlayerCommand.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The application's handle on one player inside the engine: sends that player's commands
// through the link (never launching the engine) and reads the player's state from the
// latest engine state (never connecting). Dropping it sends nothing; the engine's player
// lives on. Main thread.
class EnginePlayer {
public:
    EnginePlayer(Uuid id, std::shared_ptr<EngineLink> link);

    const Uuid& id() const { return id_; }
    const std::shared_ptr<EngineLink>& link() const { return link_; }

    // Sends `command` and waits for the reply; every failure is dropped.
    void send(const PlayerCommand& command);
    // Start playing at `seconds` of set time. Throws EngineClient::Failure (no engine, closed,
    // timed out) or the engine's EngineFailure.
    void playFrom(double seconds);
    // Move to `seconds` of set time; throws like `playFrom`.
    void moveTo(double seconds);
    // The output device by uid (absent: no device output) and its first channel; throws like
    // `playFrom`.
    void setOutput(const std::optional<std::string>& device, std::int64_t firstChannel);
    // The engine-wide show for the visuals feed; every failure is dropped.
    void setShow(const std::optional<ShowTimeline>& show);

    // From the latest engine state: false, none or the last bar when there is no connection,
    // no state or no such player.
    bool isPlaying() const;
    bool isSounding() const;
    // Silent where an entry cannot sound yet, until it can (see EnginePlayerState).
    bool isHolding() const;
    std::optional<double> pendingMove() const;
    // The fractional set bar now: the state's play time, advanced by the host time elapsed
    // since the state was taken while the player sounds (and does not hold), in bars of
    // 240 / bpm seconds. Kept
    // as the last bar; without a tempo (or a state) the last bar is returned unchanged.
    double currentBar();

private:
    std::optional<EnginePlayerState> state() const;
    EngineReply request(const EngineRequest& request);
    void perform(const PlayerCommand& command);

    Uuid id_;
    std::shared_ptr<EngineLink> link_;
    double lastBar_ = 0;
};
