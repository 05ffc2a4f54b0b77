#pragma once

#include "feed/ShowTimeline.h"
#include "protocol/PlayerCommand.h"

#include <memory>
#include <optional>

class EnginePlayer;

// What a set document asks of one of its players (the main player or the monitor): commands
// whose failures are dropped, and the engine-wide show. `EnginePlayer` is the real one
// (`DocumentPlayer::engine`); tests hand in a recording player. Main thread.
class DocumentPlayer {
public:
    virtual ~DocumentPlayer() = default;
    // Sends `command`; reports nothing.
    virtual void send(const PlayerCommand& command) = 0;
    // Sends the show for the visuals feed; reports nothing.
    virtual void setShow(const std::optional<ShowTimeline>& show) = 0;

    // The engine's player `player` behind this interface.
    static std::shared_ptr<DocumentPlayer> engine(std::shared_ptr<EnginePlayer> player);
};
