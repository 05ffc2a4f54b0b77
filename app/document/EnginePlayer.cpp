/*
 * Turns calls on one player into requests on the link's engine connection, and reads that player's
 * state from what the connection last received. Commands pass through `request`, which throws on
 * failure; `send`, `release`, `load` and `setShow` swallow those exceptions, the other commands
 * let them through. `load` and `setShow` share `sendChanged`, which remembers the last value the
 * engine accepted so that the next can go as a difference. The state readers use `client()` and so
 * never connect.
 */
#include "app/document/EnginePlayer.h"

#include <utility>
#include <variant>

EnginePlayer::EnginePlayer(Uuid id, std::shared_ptr<EngineLink> link) : id_(id), link_(std::move(link)) {}

// Throws `closed` when the link has no connection to give, which includes the time a start or look
// runs.
EngineReply EnginePlayer::request(const EngineRequest& request) {
    const auto client = link_->connected();
    if (!client) throw EngineClient::Failure(EngineClient::Failure::Case::closed);
    EngineReply reply;
    try {
        // A player's reply carries nothing but the engine's state, so an engine that is only
        // busy is waited for, as long as a start may take.
        reply = client->request(request, link_->config().replyTimeout, link_->config().launchTimeout);
    } catch (const EngineClient::Failure& failure) {
        // The link watches the busy engine from here on, but the caller still gets the exception,
        // since no reply told whether the request was carried out.
        if (failure.failureCase == EngineClient::Failure::Case::busy) link_->awaitBusy(client);
        throw;
    }
    // A refusal arrives as an ordinary reply and becomes an exception here; `sendChanged` depends
    // on this to see `outOfStep`.
    if (const auto* failed = std::get_if<EngineReply::Outcome::Failed>(&reply.outcome.value)) throw failed->failure;
    return reply;
}

void EnginePlayer::perform(const PlayerCommand& command) {
    request(EngineRequest{EngineRequest::Player{id_, command}});
}

void EnginePlayer::send(const PlayerCommand& command) {
    // A layout sent this way is not one `load` knows: its next layout goes whole.
    if (std::holds_alternative<PlayerCommand::Load>(command.value) || std::holds_alternative<PlayerCommand::Update>(command.value))
        layout_.reset();
    try {
        perform(command);
    } catch (const std::exception&) {
    }
}

void EnginePlayer::release() {
    const auto client = link_->client();
    const std::optional<EngineState> latest = client ? client->state() : std::nullopt;
    // The reset is engine-wide, so it must not go out once another player is the main one.
    if (!latest || !latest->main || latest->main->id != id_) return;
    try {
        request(EngineRequest{EngineRequest::Reset{}});
    } catch (const std::exception&) {
    }
}

void EnginePlayer::playFrom(double seconds) { perform(PlayerCommand{PlayerCommand::PlayFrom{seconds}}); }

void EnginePlayer::moveTo(double seconds) { perform(PlayerCommand{PlayerCommand::MoveTo{seconds}}); }

void EnginePlayer::setOutput(const std::optional<std::string>& device, std::int64_t firstChannel) {
    perform(PlayerCommand{PlayerCommand::SetOutput{device, firstChannel}});
}

template <typename Value, typename Change>
void EnginePlayer::sendChanged(std::optional<Held<Value>>& held, std::shared_ptr<const Value> value,
                               const std::function<EngineRequest(const Value*)>& whole,
                               const std::function<EngineRequest(std::int64_t base, Change change)>& changed,
                               const std::function<std::optional<Change>(const Value& old, const Value& now)>& change) {
    // Forgets the held value before anything is sent, so a failed send leaves it absent and the
    // next value goes whole.
    std::optional<Held<Value>> known = std::exchange(held, std::nullopt);
    try {
        if (known && known->value && value) {
            // The same pointer skips the comparison. With nothing to send, the newer value is kept
            // under the old count, since the engine took no change.
            std::optional<Change> made = known->value == value ? std::nullopt : change(*known->value, *value);
            if (!made) {
                held = Held<Value>{std::move(value), known->changes};
                return;
            }
            try {
                // The count goes along as the base: after a whole value it is 0, so the first
                // change is sent with base 0 and the second with base 1. `value` is moved from
                // only after the request succeeds, because an `outOfStep` answer still needs it
                // below.
                request(changed(known->changes, std::move(*made)));
                held = Held<Value>{std::move(value), known->changes + 1};
                return;
            } catch (const EngineFailure& failure) {
                // The engine holds another version (another window's, or one it lost): whole.
                if (failure.failureCase() != EngineFailure::Case::outOfStep) throw;
            }
        }
        // Reached with nothing held, with null on either side, or after `outOfStep`. A null
        // `value` is recorded too, and the one after it then goes whole.
        request(whole(value.get()));
        held = Held<Value>{std::move(value), 0};
    } catch (const std::exception&) {
    }
}

void EnginePlayer::load(std::shared_ptr<const SetLayout> layout) {
    if (!layout) return;
    sendChanged<SetLayout, SetLayoutChange>(
        layout_, std::move(layout),
        [this](const SetLayout* whole) { return EngineRequest{EngineRequest::Player{id_, PlayerCommand{PlayerCommand::Load{*whole}}}}; },
        [this](std::int64_t base, SetLayoutChange change) {
            return EngineRequest{EngineRequest::Player{id_, PlayerCommand{PlayerCommand::Update{base, std::move(change)}}}};
        },
        [](const SetLayout& old, const SetLayout& now) -> std::optional<SetLayoutChange> {
            SetLayoutChange change = SetLayoutChange::between(old, now);
            if (change.empty() && change.bpm == old.bpm) return std::nullopt;
            return change;
        });
}

void EnginePlayer::setShow(std::shared_ptr<const ShowTimeline> show) {
    sendChanged<ShowTimeline, ShowChange>(
        show_, std::move(show),
        [](const ShowTimeline* whole) {
            return EngineRequest{EngineRequest::Show{whole ? std::optional<ShowTimeline>(*whole) : std::nullopt}};
        },
        [](std::int64_t base, ShowChange change) { return EngineRequest{EngineRequest::ShowUpdate{base, std::move(change)}}; },
        [](const ShowTimeline& old, const ShowTimeline& now) -> std::optional<ShowChange> {
            ShowChange change = ShowChange::between(old, now);
            // Unchanged tracks are not enough to skip sending: a new tempo or length alone is
            // still a change.
            if (change.tracks.empty() && change.bpm == old.bpm && change.totalBars == old.totalBars) return std::nullopt;
            return change;
        });
}

std::optional<EnginePlayerState> EnginePlayer::state() const {
    const auto client = link_->client();
    if (!client) return std::nullopt;
    const std::optional<EngineState> latest = client->state();
    if (!latest) return std::nullopt;
    return latest->player(id_);
}

bool EnginePlayer::isPlaying() const {
    const auto player = state();
    return player && player->isPlaying;
}

bool EnginePlayer::isSounding() const {
    const auto player = state();
    return player && player->isSounding;
}

bool EnginePlayer::isHolding() const {
    const auto player = state();
    return player && player->isHolding;
}

std::optional<double> EnginePlayer::pendingMove() const {
    const auto player = state();
    if (!player) return std::nullopt;
    return player->pendingMove;
}

// `lastBar_` starts at 0 and changes only when a bar could be computed, so a lost connection
// freezes the position instead of resetting it.
double EnginePlayer::currentBar() {
    const auto client = link_->client();
    if (!client) return lastBar_;
    const std::optional<EngineState> latest = client->state();
    if (!latest) return lastBar_;
    const std::optional<EnginePlayerState> player = latest->player(id_);
    if (!player) return lastBar_;
    if (const std::optional<double> bar = player->bar(link_->hostTime(), latest->hostTime)) lastBar_ = *bar;
    return lastBar_;
}
