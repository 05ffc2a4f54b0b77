#pragma once

#include "config/Uuid.h"
#include "feed/ShowTimeline.h"
#include "protocol/PlayerCommand.h"

#include <memory>
#include <optional>

class EnginePlayer;

// What a set document asks of one of its players (the main player or the monitor): commands
// whose failures are dropped, the engine-wide show, and the transport's starts, moves and
// reads of the player's state. `EnginePlayer` is the real one
// (`DocumentPlayer::engine`); tests hand in a recording player. Main thread.
class DocumentPlayer {
public:
    virtual ~DocumentPlayer() = default;
    // Sends `command`; reports nothing.
    virtual void send(const PlayerCommand& command) = 0;
    // Sends the layout the player plays from now on; reports nothing. The engine's player
    // sends only what changed since the last one.
    virtual void load(const std::shared_ptr<const SetLayout>& layout) { send(PlayerCommand{PlayerCommand::Load{*layout}}); }
    // Sends the show for the visuals feed (none clears it); reports nothing.
    virtual void setShow(const std::shared_ptr<const ShowTimeline>& show) = 0;

    // The transport: starts and absolute moves (seconds of set time) report the engine's
    // failure by throwing; the flags and the bar read the latest engine state (not playing,
    // nothing pending and bar 0 for a player that keeps no state).
    virtual void playFrom(double seconds) { send(PlayerCommand{PlayerCommand::PlayFrom{seconds}}); }
    virtual void moveTo(double seconds) { send(PlayerCommand{PlayerCommand::MoveTo{seconds}}); }
    virtual bool isPlaying() const { return false; }
    virtual bool isSounding() const { return false; }
    // Silent where an entry cannot sound yet (its analysis or decode runs), until it can.
    virtual bool isHolding() const { return false; }
    virtual std::optional<double> pendingMove() const { return std::nullopt; }
    virtual double currentBar() { return 0; }
    // The engine's id of the player; none for a player outside an engine.
    virtual std::optional<Uuid> engineID() const { return std::nullopt; }
    // The engine's player behind this one (the device settings address players by it); none
    // for a player outside an engine.
    virtual std::shared_ptr<EnginePlayer> enginePlayer() const { return nullptr; }
    // The set it played has closed: the engine lets go of what it holds for it (see
    // `EnginePlayer::release`); reports nothing.
    virtual void release() {}

    // The engine's player `player` behind this interface.
    static std::shared_ptr<DocumentPlayer> engine(std::shared_ptr<EnginePlayer> player);
};
