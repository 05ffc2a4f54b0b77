#include "LinkFixture.h"

#include "app/document/EnginePlayer.h"

#include <mutex>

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
    player.setShow(nullptr);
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
    EXPECT_NO_THROW(player.setShow(nullptr));
}

namespace {

// An engine that keeps count of the changes taken since the last whole layout and show, as
// the real one does, and refuses a change made from another count.
struct CountingEngine {
    std::mutex lock;
    std::int64_t layoutChanges = 0, showChanges = 0;

    ScriptedEngine::Script script() {
        return [this](const EngineRequest& request) -> std::optional<EngineReply> {
            std::lock_guard guard(lock);
            const auto done = EngineReply{{EngineReply::Outcome::Done{}}, {}};
            const auto outOfStep = EngineReply{{EngineReply::Outcome::Failed{EngineFailure(EngineFailure::Case::outOfStep)}}, {}};
            if (const auto* player = std::get_if<EngineRequest::Player>(&request.value)) {
                if (std::holds_alternative<PlayerCommand::Load>(player->command.value)) layoutChanges = 0;
                if (const auto* update = std::get_if<PlayerCommand::Update>(&player->command.value)) {
                    if (update->base != layoutChanges) return outOfStep;
                    ++layoutChanges;
                }
            } else if (std::holds_alternative<EngineRequest::Show>(request.value)) {
                showChanges = 0;
            } else if (const auto* update = std::get_if<EngineRequest::ShowUpdate>(&request.value)) {
                if (update->base != showChanges) return outOfStep;
                ++showChanges;
            }
            return done;
        };
    }
};

std::shared_ptr<const SetLayout> layoutOf(std::vector<std::int64_t> lengths) {
    auto layout = std::make_shared<SetLayout>(SetLayout{124, {}});
    std::int64_t start = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        Uuid id;
        id.bytes[15] = static_cast<std::uint8_t>(i);
        id.bytes[6] = 0x40;
        layout->entries.emplace_back(id, FileUrl::fromPath("/music/" + std::to_string(i) + ".flac"), start, 0, lengths[i], 0,
                                     Swaps{}, SwapBands{}, 0, 0, lengths[i], std::nullopt);
        start += lengths[i];
    }
    return layout;
}

// What each request was: "load", "update 2" (with its base), "show", "showUpdate 0"…
std::vector<std::string> sentKinds(const std::vector<EngineRequest>& requests) {
    std::vector<std::string> kinds;
    for (const EngineRequest& request : requests) {
        if (const auto* player = std::get_if<EngineRequest::Player>(&request.value)) {
            if (std::holds_alternative<PlayerCommand::Load>(player->command.value)) kinds.emplace_back("load");
            else if (const auto* update = std::get_if<PlayerCommand::Update>(&player->command.value))
                kinds.push_back("update " + std::to_string(update->base));
            else kinds.emplace_back("command");
        } else if (std::holds_alternative<EngineRequest::Show>(request.value)) {
            kinds.emplace_back("show");
        } else if (const auto* update = std::get_if<EngineRequest::ShowUpdate>(&request.value)) {
            kinds.push_back("showUpdate " + std::to_string(update->base));
        }
    }
    return kinds;
}

}  // namespace

// A layout or show the engine holds is changed, not sent again; whatever the engine holds
// otherwise (nothing yet, a layout sent as a command, a count it lost) gets the whole.
TEST_F(PlayerFixture, LayoutsAndShowsGoAsWhatChangedSinceTheLastOne) {
    CountingEngine counting;
    engine->setScript(counting.script());
    EnginePlayer player(mainID, link);
    const std::size_t before = engine->requests().size();
    const auto sent = [&] {
        const std::vector<EngineRequest> all = engine->requests();
        return sentKinds(std::vector<EngineRequest>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
    };

    const auto first = layoutOf({8, 8, 8, 8});
    player.load(first);
    player.load(first);                      // the same layout: nothing to send
    player.load(layoutOf({8, 8, 8, 8}));     // an equal one: nothing either
    player.load(layoutOf({8, 12, 8, 8}));    // one entry longer, the rest moved
    player.load(layoutOf({8, 12, 8, 8, 4}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"load", "update 0", "update 1"}));

    // A layout sent as a command is one the changes were not made from.
    player.send(PlayerCommand{PlayerCommand::Load{*layoutOf({4})}});
    player.load(layoutOf({8, 12, 8, 8}));
    // The engine lost count (another window loaded it): the change is refused, the whole goes.
    {
        std::lock_guard guard(counting.lock);
        counting.layoutChanges = 7;
    }
    player.load(layoutOf({8, 12, 8, 16}));
    player.load(layoutOf({8, 12, 8, 20}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"load", "update 0", "update 1", "load", "load", "update 0", "load",
                                                "update 0"}));

    // Shows likewise; none clears the show and the next one goes whole.
    const auto show = [](std::string title) {
        return std::make_shared<const ShowTimeline>(
            124, 8, std::vector<ShowTrack>{ShowTrack(Uuid{}, std::move(title), std::nullopt, std::nullopt, std::nullopt, 0, 8, 0,
                                                     {}, std::vector<float>(8, 1.0f))});
    };
    const std::size_t layouts = sent().size();
    player.setShow(show("A"));
    player.setShow(show("B"));
    player.setShow(show("B"));
    player.setShow(nullptr);
    player.setShow(show("C"));
    const std::vector<std::string> all = sent();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(layouts), all.end()),
              (std::vector<std::string>{"show", "showUpdate 0", "show", "show"}));
}
