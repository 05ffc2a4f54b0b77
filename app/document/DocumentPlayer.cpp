#include "app/document/DocumentPlayer.h"

#include "app/document/EnginePlayer.h"

namespace {

class EngineDocumentPlayer final : public DocumentPlayer {
public:
    explicit EngineDocumentPlayer(std::shared_ptr<EnginePlayer> player) : player_(std::move(player)) {}
    void send(const PlayerCommand& command) override { player_->send(command); }
    void setShow(const std::optional<ShowTimeline>& show) override { player_->setShow(show); }

private:
    std::shared_ptr<EnginePlayer> player_;
};

}  // namespace

std::shared_ptr<DocumentPlayer> DocumentPlayer::engine(std::shared_ptr<EnginePlayer> player) {
    return std::make_shared<EngineDocumentPlayer>(std::move(player));
}
