#include "LinkFixture.h"

#include "app/document/EnginePlayer.h"

namespace {

constexpr double now = 5000;  // the injected host clock

EnginePlayerState playerState(const Uuid& id, bool sounding, std::optional<double> bpm) {
    EnginePlayerState state;
    state.id = id;
    state.isPlaying = true;
    state.isSounding = sounding;
    state.currentTime = 30;
    state.bpm = bpm;
    state.pendingMove = 64;
    return state;
}

struct PlayerFixture : LinkFixture {
    const Uuid mainID = Uuid::random();
    std::optional<ScriptedEngine> engine;
    std::shared_ptr<EngineLink> link;

    void SetUp() override {
        EngineLink::Setup setup = EngineLink::Setup::standard();
        setup.executable = stub;
        setup.hostTime = [] { return now; };
        link = EngineLink::make(setup);
        engine.emplace(setup.socketPath, ScriptedEngine::answering(ScriptedEngine::buildOf(stub)));
        ASSERT_NE(link->connected(), nullptr);
    }

    // Pushes a state with the main player taken `age` seconds before now, and waits until the
    // link's client holds it.
    void pushMain(const EnginePlayerState& main, double age = 2) {
        EngineState state;
        state.main = main;
        state.hostTime = now - age;
        engine->push(EngineMessage{EngineMessage::State{state}});
        ASSERT_TRUE(Fixtures::waitFor([&] { return link->client()->state() == state; }, 5));
    }
};

}  // namespace

TEST_F(PlayerFixture, CurrentBarAdvancesWithHostTimeOnlyWhileSounding) {
    EnginePlayer player(mainID, link);
    EXPECT_EQ(player.currentBar(), 0.0) << "no state yet";
    pushMain(playerState(mainID, true, 128));
    // (30 s + 2 s) / (240 / 128) s per bar
    EXPECT_NEAR(player.currentBar(), 17.0667, 1e-4);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.isSounding());
    EXPECT_EQ(player.pendingMove(), 64);
    pushMain(playerState(mainID, false, 128));
    EXPECT_DOUBLE_EQ(player.currentBar(), 16.0);
    pushMain(playerState(mainID, true, 128));
    EXPECT_NEAR(player.currentBar(), 17.0667, 1e-4);
    // Without a tempo the last bar stays.
    pushMain(playerState(mainID, true, std::nullopt));
    EXPECT_NEAR(player.currentBar(), 17.0667, 1e-4);
    // Another player's handle starts from bar 0 and finds no state of its own.
    EnginePlayer other(Uuid::random(), link);
    EXPECT_EQ(other.currentBar(), 0.0);
    EXPECT_FALSE(other.isPlaying());
    EXPECT_FALSE(other.isSounding());
    EXPECT_EQ(other.pendingMove(), std::nullopt);
}

TEST_F(PlayerFixture, CommandsGoToThisPlayerAndThrowOnlyWhereTheyReport) {
    EnginePlayer player(mainID, link);
    player.playFrom(12.5);
    player.moveTo(20);
    player.setOutput("ravelmint_main", 2);
    player.setOutput(std::nullopt, 0);
    player.send(PlayerCommand{PlayerCommand::Pause{}});
    player.setShow(std::nullopt);
    const std::vector<EngineRequest> requests = engine->requests();
    const auto command = [&](std::size_t index) { return std::get<EngineRequest::Player>(requests.at(index).value); };
    ASSERT_EQ(kindsOf(requests), (std::vector<std::string>{"hello", "player", "player", "player", "player", "player", "show"}));
    EXPECT_EQ(command(1), (EngineRequest::Player{mainID, {PlayerCommand::PlayFrom{12.5}}}));
    EXPECT_EQ(command(2), (EngineRequest::Player{mainID, {PlayerCommand::MoveTo{20}}}));
    EXPECT_EQ(command(3), (EngineRequest::Player{mainID, {PlayerCommand::SetOutput{"ravelmint_main", 2}}}));
    EXPECT_EQ(command(4), (EngineRequest::Player{mainID, {PlayerCommand::SetOutput{std::nullopt, 0}}}));
    EXPECT_EQ(command(5), (EngineRequest::Player{mainID, {PlayerCommand::Pause{}}}));

    // A failed outcome: thrown by the reporting commands, dropped by send and setShow.
    const EngineFailure gone(EngineFailure::Case::unknownPlayer);
    engine->setScript([gone](const EngineRequest&) {
        return std::optional<EngineReply>(EngineReply{{EngineReply::Outcome::Failed{gone}}, {}});
    });
    try {
        player.playFrom(1);
        ADD_FAILURE() << "the engine's failure must be thrown";
    } catch (const EngineFailure& failure) {
        EXPECT_EQ(failure, gone);
    }
    EXPECT_THROW(player.moveTo(1), EngineFailure);
    EXPECT_THROW(player.setOutput(std::nullopt, 0), EngineFailure);
    EXPECT_NO_THROW(player.send(PlayerCommand{PlayerCommand::Play{}}));
    EXPECT_NO_THROW(player.setShow(std::nullopt));
}
