#pragma once

#include "app/document/EngineLink.h"
#include "config/Uuid.h"
#include "feed/ShowChange.h"
#include "feed/ShowTimeline.h"
#include "protocol/EnginePlayerState.h"
#include "protocol/PlayerCommand.h"

#include <cstdint>
#include <functional>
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
    // The layout the player plays from now on, sent as what changed since the last one when
    // the engine holds that (a few entries for one analysed track, whatever the set's
    // length), else whole; waits for the reply; every failure is dropped.
    void load(std::shared_ptr<const SetLayout> layout);
    // Start playing at `seconds` of set time. Throws EngineClient::Failure (no engine, closed,
    // timed out) or the engine's EngineFailure.
    void playFrom(double seconds);
    // Move to `seconds` of set time; throws like `playFrom`.
    void moveTo(double seconds);
    // The output device by uid (absent: no device output) and its first channel; throws like
    // `playFrom`.
    void setOutput(const std::optional<std::string>& device, std::int64_t firstChannel);
    // The engine-wide show for the visuals feed (none clears it), sent as what changed since
    // the last one as `load` does; every failure is dropped.
    void setShow(std::shared_ptr<const ShowTimeline> show);
    // The set this player played has closed. While it is still the engine's main player (as
    // the latest engine state says), the engine is reset: it drops its players, set and show,
    // and so what it decoded for the set, instead of keeping them until another set plays. A
    // player the engine has replaced meanwhile sends nothing. Every failure is dropped.
    void release();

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

    // What the engine holds as far as the replies told: the last value it took and how many
    // changes it took since it took a whole one. Absent when unknown (nothing sent yet, or a
    // send that failed), so the next value goes whole. No default member initialiser: clang 14
    // cannot use one of a member class template specialised inside the class (`layout_` and
    // `show_` below), and leaves every function that reads it undefined.
    template <typename Value>
    struct Held {
        std::shared_ptr<const Value> value;
        std::int64_t changes;
    };
    // Sends `value` as a change of `held` when the engine holds it, else whole, and records
    // what the engine holds after. `change(old, now)` gives the change, or none for nothing
    // to send; `whole` and `changed` make the requests.
    template <typename Value, typename Change>
    void sendChanged(std::optional<Held<Value>>& held, std::shared_ptr<const Value> value,
                     const std::function<EngineRequest(const Value*)>& whole,
                     const std::function<EngineRequest(std::int64_t base, Change change)>& changed,
                     const std::function<std::optional<Change>(const Value& old, const Value& now)>& change);

    Uuid id_;
    std::shared_ptr<EngineLink> link_;
    double lastBar_ = 0;
    std::optional<Held<SetLayout>> layout_;
    std::optional<Held<ShowTimeline>> show_;
};
