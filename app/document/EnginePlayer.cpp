#include "app/document/EnginePlayer.h"

#include <variant>

EnginePlayer::EnginePlayer(Uuid id, std::shared_ptr<EngineLink> link) : id_(id), link_(std::move(link)) {}

EngineReply EnginePlayer::request(const EngineRequest& request) {
    const auto client = link_->connected();
    if (!client) throw EngineClient::Failure(EngineClient::Failure::Case::closed);
    EngineReply reply = client->request(request, link_->config().replyTimeout);
    if (const auto* failed = std::get_if<EngineReply::Outcome::Failed>(&reply.outcome.value)) throw failed->failure;
    return reply;
}

void EnginePlayer::perform(const PlayerCommand& command) {
    request(EngineRequest{EngineRequest::Player{id_, command}});
}

void EnginePlayer::send(const PlayerCommand& command) {
    try {
        perform(command);
    } catch (const std::exception&) {
    }
}

void EnginePlayer::playFrom(double seconds) { perform(PlayerCommand{PlayerCommand::PlayFrom{seconds}}); }

void EnginePlayer::moveTo(double seconds) { perform(PlayerCommand{PlayerCommand::MoveTo{seconds}}); }

void EnginePlayer::setOutput(const std::optional<std::string>& device, std::int64_t firstChannel) {
    perform(PlayerCommand{PlayerCommand::SetOutput{device, firstChannel}});
}

void EnginePlayer::setShow(const std::optional<ShowTimeline>& show) {
    try {
        request(EngineRequest{EngineRequest::Show{show}});
    } catch (const std::exception&) {
    }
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
