/*
 * Puts an EnginePlayer behind the DocumentPlayer interface: calls are forwarded to one shared
 * player, and no playing state is cached here.
 */
#include "app/document/DocumentPlayer.h"

#include "app/document/EnginePlayer.h"

namespace {

class EngineDocumentPlayer final : public DocumentPlayer {
public:
    explicit EngineDocumentPlayer(std::shared_ptr<EnginePlayer> player) : player_(std::move(player)) {}
    void send(const PlayerCommand& command) override { player_->send(command); }
    // Bypasses the base's default, which would wrap the whole layout in a Load command and pass it
    // to `send`.
    void load(const std::shared_ptr<const SetLayout>& layout) override { player_->load(layout); }
    void setShow(const std::shared_ptr<const ShowTimeline>& show) override { player_->setShow(show); }
    void playFrom(double seconds) override { player_->playFrom(seconds); }
    void moveTo(double seconds) override { player_->moveTo(seconds); }
    // Were this override or one of the reads below dropped, the code would still compile, but the
    // base's idle answer would be returned instead.
    bool isPlaying() const override { return player_->isPlaying(); }
    bool isSounding() const override { return player_->isSounding(); }
    bool isHolding() const override { return player_->isHolding(); }
    std::optional<double> pendingMove() const override { return player_->pendingMove(); }
    double currentBar() override { return player_->currentBar(); }
    std::optional<Uuid> engineID() const override { return player_->id(); }
    std::shared_ptr<EnginePlayer> enginePlayer() const override { return player_; }
    // Leaves `player_` set, so later calls still reach the same player.
    void release() override { player_->release(); }

private:
    std::shared_ptr<EnginePlayer> player_;
};

}  // namespace

// `player` must not be null: the forwarding calls dereference it unchecked.
std::shared_ptr<DocumentPlayer> DocumentPlayer::engine(std::shared_ptr<EnginePlayer> player) {
    return std::make_shared<EngineDocumentPlayer>(std::move(player));
}
