// The engine's request server with a real playback engine, real sockets and real players on
// the private sound server's default sink.

#include "EngineTestClient.h"
#include "feed/Feed.h"
#include "feed/FeedMessage.h"
#include "feed/HostTime.h"
#include "config/AppConfig.h"
#include "service/EngineServer.h"
#include "service/PlaybackEngine.h"
#include "engine/SetPlayer.h"
#include "engine/SourceCache.h"
#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

bool waitUntil(const std::function<bool()>& done, double seconds) {
    const double until = HostTime::now() + seconds;
    while (!done()) {
        if (HostTime::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// An engine as the engine program makes it (no MIDI, no sync pulses), served on sockets in a
// folder of its own; the exit hook only counts and notes the time.
class ServedEngine {
public:
    explicit ServedEngine(AppConfig::Engine config = AppConfig::current().engine,
                          std::function<void(const SetPlayer*)> beforeEachPlayer = {},
                          std::shared_ptr<const SetPlayer::Devices> devices = SetPlayer::Devices::soundServer())
        : enginePath((folder.path() / "engine.sock").string()), feedPath((folder.path() / "feed.sock").string()) {
        const AppConfig::Playback playback = AppConfig::current().playback;
        sources = std::make_shared<SourceCache>(playback.cachedSources, playback.sampleRate);
        auto makePlayer = [playback, sources = sources, beforeEachPlayer, devices](const SetPlayer* following) {
            if (beforeEachPlayer) beforeEachPlayer(following);
            return std::make_shared<SetPlayer>(playback, sources, false, following, nullptr, devices);
        };
        engine = std::make_shared<PlaybackEngine>("test build", makePlayer, nullptr, nullptr, nullptr, std::nullopt, sources);
        server = std::make_unique<EngineServer>(enginePath, feedPath, engine, config, [this] {
            exitTime = HostTime::now();
            ++exits;
        });
        server->start();
    }

    Fixtures::TempDir folder;
    std::string enginePath;
    std::string feedPath;
    std::shared_ptr<SourceCache> sources;
    std::shared_ptr<PlaybackEngine> engine;
    std::atomic<int> exits{0};
    std::atomic<double> exitTime{0};
    std::unique_ptr<EngineServer> server;
};

const FileUrl setA = FileUrl::fromPath("/music/sets/a.rvm");
const FileUrl setB = FileUrl::fromPath("/music/sets/b.rvm");

TEST(EngineServer, PlayersAreAddressedByTheIdsOfTheirCreation) {
    ServedEngine served;
    EngineTestClient client(served.enginePath);

    // Nothing to follow or show before a main player exists.
    EXPECT_EQ(failureOf(client.request({EngineRequest::Show{ShowTimeline{}}})),
              EngineFailure(EngineFailure::Case::noMainPlayer));
    EXPECT_EQ(failureOf(client.request(createMonitor())), EngineFailure(EngineFailure::Case::noMainPlayer));
    EXPECT_EQ(failureOf(client.request(command(Uuid::random(), PlayerCommand::Pause{}))),
              EngineFailure(EngineFailure::Case::unknownPlayer));

    const EngineReply first = client.request(createMain(setA));
    const Uuid firstMain = createdID(first);
    EXPECT_EQ(first.state.set, setA);
    ASSERT_TRUE(first.state.main);
    EXPECT_EQ(first.state.main->id, firstMain);
    EXPECT_TRUE(isDone(client.request({EngineRequest::Show{ShowTimeline{}}})));
    const Uuid firstMonitor = createdID(client.request(createMonitor()));
    const Uuid secondMonitor = createdID(client.request(createMonitor()));
    EXPECT_NE(firstMonitor, secondMonitor);

    // A new main player drops the old main and monitor players and the show.
    const EngineReply second = client.request(createMain(setB));
    const Uuid secondMain = createdID(second);
    EXPECT_NE(secondMain, firstMain);
    EXPECT_EQ(second.state.set, setB);
    ASSERT_TRUE(second.state.main);
    EXPECT_EQ(second.state.main->id, secondMain);
    EXPECT_FALSE(second.state.monitor);
    EXPECT_FALSE(served.engine->show());

    for (const Uuid& gone : {firstMain, firstMonitor, secondMonitor}) {
        EXPECT_EQ(failureOf(client.request(command(gone, PlayerCommand::Pause{}))),
                  EngineFailure(EngineFailure::Case::unknownPlayer));
    }
    EXPECT_TRUE(isDone(client.request(command(secondMain, PlayerCommand::Seek{12.5}))));
    EXPECT_TRUE(isDone(client.request(command(secondMain, PlayerCommand::SetCompressorAmount{3.5f}))));

    // Reset leaves no players, no set and no show.
    const EngineReply afterReset = client.request(reset());
    EXPECT_TRUE(isDone(afterReset));
    EXPECT_FALSE(afterReset.state.set);
    EXPECT_FALSE(afterReset.state.main);
    EXPECT_FALSE(afterReset.state.monitor);
    EXPECT_EQ(served.exits, 0);
}

TEST(EngineServer, APlayerThatCannotBeMadeLeavesNoPlayersAndTheOldSet) {
    struct Case {
        std::function<void()> fail;
        EngineFailure failure;
    };
    const Case cases[] = {
        {[] { throw SetPlayer::Failure(SetPlayer::Failure::Case::outputUnavailable); },
         EngineFailure(EngineFailure::Case::outputUnavailable)},
        {[] { throw EngineFailure(EngineFailure::Case::noMainPlayer); }, EngineFailure(EngineFailure::Case::noMainPlayer)},
        {[] { throw std::runtime_error("The sound server went away."); },
         EngineFailure::failed("The sound server went away.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.errorDescription());
        std::atomic<bool> failing{false};
        ServedEngine served(AppConfig::current().engine, [&](const SetPlayer*) {
            if (failing) c.fail();
        });
        EngineTestClient client(served.enginePath);
        const Uuid main = createdID(client.request(createMain(setA)));
        createdID(client.request(createMonitor()));
        EXPECT_TRUE(isDone(client.request({EngineRequest::Show{ShowTimeline(124, 0, {})}})));

        failing = true;
        const EngineReply failed = client.request(createMain(setB));
        EXPECT_EQ(failureOf(failed), c.failure);
        EXPECT_EQ(failed.state.set, setA) << "the set changes only when a main player is made";
        EXPECT_FALSE(failed.state.main);
        EXPECT_FALSE(failed.state.monitor);
        EXPECT_FALSE(served.engine->show());
        EXPECT_EQ(failureOf(client.request(command(main, PlayerCommand::Play{}))),
                  EngineFailure(EngineFailure::Case::unknownPlayer));

        // A monitor that cannot be made leaves the main player alone.
        failing = false;
        const Uuid next = createdID(client.request(createMain(setB)));
        failing = true;
        const EngineReply noMonitor = client.request(createMonitor());
        EXPECT_EQ(failureOf(noMonitor), c.failure);
        ASSERT_TRUE(noMonitor.state.main);
        EXPECT_EQ(noMonitor.state.main->id, next);
        EXPECT_FALSE(noMonitor.state.monitor);
    }
}

TEST(EngineServer, AClientThatStopsReadingIsDroppedAsIfItHadLeft) {
    AppConfig::Engine config = AppConfig::current().engine;
    config.idleExit = 0.5;
    ServedEngine served(config);
    EngineTestClient client(served.enginePath);
    // Far more replies than the socket holds, none of them read: the engine's sends time out,
    // it drops the connection, and with no client it ends by idleness.
    const std::string request = Json(EngineEnvelope{1, hello()}).dump();
    client.socket->setSendTimeout(3);
    const double stalled = HostTime::now();
    try {
        // Sending stops too once the engine, stuck on its own sends, reads no more; when it
        // drops the connection this send fails.
        for (int i = 0; i < 5000; ++i) client.socket->sendBody(request);
    } catch (const std::system_error&) {
    }
    ASSERT_TRUE(waitUntil([&] { return served.exits > 0; }, 4)) << "a client that stopped reading froze the engine";
    // One send time-out, then the idle time, with a busy machine's delays.
    EXPECT_LT(served.exitTime - stalled, EngineServer::sendTimeout + config.idleExit + Fixtures::busyMachineSeconds);
}

// The sound server's devices plus one, "vanishing", that is listed but cannot be opened: it
// went away between the lookup and the start.
class DevicesWithAVanishingOne final : public SetPlayer::Devices {
public:
    std::optional<std::uint32_t> defaultOutput() const override { return real->defaultOutput(); }
    std::optional<std::uint32_t> output(const std::string& uid) const override {
        if (uid == "vanishing") return 987'654;
        return real->output(uid);
    }
    std::unique_ptr<DeviceOutput> makeOutput(DeviceOutput::Render render) const override {
        return real->makeOutput(std::move(render));
    }
    std::shared_ptr<const SetPlayer::Devices> real = SetPlayer::Devices::soundServer();
};

TEST(EngineServer, AnOutputFailureIsPushedOnceUnderItsPlayersID) {
    ServedEngine served(AppConfig::current().engine, {}, std::make_shared<DevicesWithAVanishingOne>());
    EngineTestClient client(served.enginePath);
    const Uuid main = createdID(client.request(createMain(setA)));
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::SetOutput{"vanishing", 0}))));

    // Collect what the publisher pushes until the failure and ten cycles after it came.
    const auto statesAfterFailure = [&] {
        std::optional<std::size_t> states;
        for (const EngineMessage& message : client.pushed) {
            if (std::holds_alternative<EngineMessage::OutputFailed>(message.value)) states = 0;
            else if (states && std::holds_alternative<EngineMessage::State>(message.value)) ++*states;
        }
        return states;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            client.request(hello());
            return statesAfterFailure() >= std::size_t{10};
        },
        10))
        << "no failure was pushed";
    std::vector<EngineMessage::OutputFailed> failures;
    for (std::size_t i = 0; i < client.pushed.size(); ++i) {
        if (const auto* failed = std::get_if<EngineMessage::OutputFailed>(&client.pushed[i].value)) {
            failures.push_back(*failed);
            ASSERT_LT(i + 1, client.pushed.size());
            EXPECT_TRUE(std::holds_alternative<EngineMessage::State>(client.pushed[i + 1].value))
                << "the state of the same cycle follows the failure";
        }
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].output, main);
    EXPECT_EQ(failures[0].failure, EngineFailure(EngineFailure::Case::outputUnavailable));
    EXPECT_NE(failures[0].output, served.engine->pulseOutputID());
}

// A file of the layout that cannot be decoded is pushed once, with its reason; the player holds
// before it (the application answers with a layout without it).
TEST(EngineServer, AFileThePlayerCannotReadIsPushedOnce) {
    ServedEngine served;
    EngineTestClient client(served.enginePath);
    const Uuid main = createdID(client.request(createMain(setA)));
    SetLayout layout;
    layout.bpm = 124;
    PlacedEntry gone;
    gone.id = Uuid::random();
    gone.file = FileUrl::fromPath((served.folder.path() / "gone.wav").string());
    gone.cueOutBar = 8;
    gone.barCount = 8;
    gone.grid = BeatGrid{124, 0, 0, 1};
    layout.entries.push_back(gone);
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::Load{layout}))));
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::Play{}))));

    const auto told = [&] {
        std::vector<EngineMessage::Unreadable> found;
        for (const EngineMessage& message : client.pushed)
            if (const auto* unreadable = std::get_if<EngineMessage::Unreadable>(&message.value)) found.push_back(*unreadable);
        return found;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            client.request(hello());
            return !told().empty();
        },
        10))
        << "nothing was pushed";
    for (int cycle = 0; cycle < 10; ++cycle) client.request(hello());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client.request(hello());
    const auto found = told();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, gone.file);
    EXPECT_NE(found[0].reason.find("gone.wav"), std::string::npos) << found[0].reason;
    const EngineReply reply = client.request(hello());
    ASSERT_TRUE(reply.state.main);
    EXPECT_TRUE(reply.state.main->isPlaying);
    EXPECT_FALSE(reply.state.main->isSounding) << "held, not playing silence";
    EXPECT_EQ(reply.state.main->currentTime, 0);
}

TEST(EngineServer, QuitAnswersDoneKeepsTheSetAndRunsTheExitHookOnce) {
    ServedEngine served;
    EngineTestClient client(served.enginePath);
    createdID(client.request(createMain(setA)));
    createdID(client.request(createMonitor()));

    const EngineReply reply = client.request(quit());
    EXPECT_TRUE(isDone(reply));
    EXPECT_EQ(reply.state.set, setA);
    EXPECT_FALSE(reply.state.main);
    EXPECT_FALSE(reply.state.monitor);

    ASSERT_TRUE(waitUntil([&] { return served.exits > 0; }, 2));
    EXPECT_TRUE(served.server->isStopped());
    client.repliesUntilClosed();
    // Nobody accepts any more, and neither the stop nor a later idle cycle runs the hook again.
    EXPECT_THROW(EngineTestClient(served.enginePath, 0), std::system_error);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(served.exits, 1);
}

TEST(EngineServer, AFrameThatIsNoRequestEndsItsConnectionWithoutReply) {
    ServedEngine served;
    EngineTestClient client(served.enginePath);
    client.socket->sendBody(R"({"id":7,"request":{"rewind":{}}})");
    EXPECT_TRUE(client.repliesUntilClosed().empty());

    // The engine goes on serving.
    EngineTestClient next(served.enginePath);
    EXPECT_TRUE(std::holds_alternative<EngineReply::Outcome::Hello>(next.request(hello()).outcome.value));
}

TEST(EngineServer, ASecondClientReplacesTheFirst) {
    ServedEngine served;
    EngineTestClient first(served.enginePath);
    first.request(hello());

    EngineTestClient second(served.enginePath);
    const EngineReply reply = second.request(hello());
    const auto* answer = std::get_if<EngineReply::Outcome::Hello>(&reply.outcome.value);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->build, "test build");
    EXPECT_FALSE(answer->midiError);

    // The first one was shut down: a request it sends now gets no reply.
    try {
        first.send(hello());
    } catch (const std::system_error&) {
    }
    EXPECT_TRUE(first.repliesUntilClosed().empty());
    EXPECT_TRUE(std::holds_alternative<EngineReply::Outcome::Hello>(second.request(hello()).outcome.value));
}

TEST(EngineServer, PushesTheStateEveryIntervalWhileAClientIsConnected) {
    ServedEngine served;
    EngineTestClient client(served.enginePath);
    // States keep coming (however busy the machine, ten of them arrive)…
    std::vector<double> times;
    ASSERT_TRUE(waitUntil(
        [&] {
            client.request(hello());
            times.clear();
            for (const EngineMessage& message : client.pushed)
                if (const auto* state = std::get_if<EngineMessage::State>(&message.value)) times.push_back(state->state.hostTime);
            return times.size() >= 10;
        },
        10));
    // …one a cycle and no more: each was taken at least about one interval after the last.
    const double interval = AppConfig::current().engine.stateInterval;
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.8 * interval) << i;
}

AppConfig::Engine withIdleExit(double seconds) {
    AppConfig::Engine config = AppConfig::current().engine;
    config.idleExit = seconds;
    return config;
}

TEST(EngineServer, EndsAnIdleTimeAfterTheLastClientLeft) {
    // As below: never early, and on time in at least one of a few tries.
    for (int attempt = 0;; ++attempt) {
        ServedEngine served(withIdleExit(1));
        double left = 0;
        {
            EngineTestClient client(served.enginePath);
            client.request(hello());
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            EXPECT_EQ(served.exits, 0) << "a connected client keeps the engine";
            left = HostTime::now();
        }
        ASSERT_TRUE(waitUntil([&] { return served.exits > 0; }, 3));
        EXPECT_EQ(served.exits, 1);
        const double after = served.exitTime - left;
        EXPECT_GE(after, 0.95);
        if (after <= 1.05) break;
        ASSERT_LT(attempt, 2) << "the engine ended " << after << " s after the client left, every time";
    }
}

TEST(EngineServer, EndsAnIdleTimeAfterStartWhenNoClientCame) {
    // Never early, and 1 s ± 0.05 in at least one of a few tries: a busy machine can hold any
    // one exit up, but not every one.
    for (int attempt = 0;; ++attempt) {
        const double made = HostTime::now();
        ServedEngine served(withIdleExit(1));
        ASSERT_TRUE(waitUntil([&] { return served.exits > 0; }, 3));
        const double after = served.exitTime - made;
        EXPECT_GE(after, 0.95);
        if (after <= 1.05) break;
        ASSERT_LT(attempt, 2) << "the engine ended " << after << " s after it was made, every time";
    }
}

// A set of `files`, each played whole (`bars` bars at 124 BPM) one after the other.
SetLayout oneAfterAnother(const std::vector<FileUrl>& files, std::int64_t bars = 8) {
    SetLayout layout;
    layout.bpm = 124;
    for (const FileUrl& file : files) {
        PlacedEntry entry;
        entry.id = Uuid::random();
        entry.file = file;
        entry.startBar = bars * static_cast<std::int64_t>(layout.entries.size());
        entry.cueOutBar = bars;
        entry.barCount = bars;
        entry.grid = BeatGrid{124, 0, 0, 1};
        layout.entries.push_back(entry);
    }
    return layout;
}

// A layout of one track placed over set bars 0 to 64 at 124 BPM.
SetLayout sixtyFourBars(const std::filesystem::path& audio) { return oneAfterAnother({FileUrl::fromPath(audio.string())}, 64); }

TEST(EngineServer, APlayingMonitorKeepsAnIdleEngine) {
    ServedEngine served(withIdleExit(1));
    const auto audio = Fixtures::write(Fixtures::kickPattern(124, 4), Fixtures::Format::wav, served.folder.path(), "kicks");
    {
        EngineTestClient client(served.enginePath);
        const Uuid main = createdID(client.request(createMain(setA)));
        const Uuid monitor = createdID(client.request(createMonitor()));
        EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::Load{sixtyFourBars(audio)}))));
        EXPECT_TRUE(isDone(client.request(command(monitor, PlayerCommand::Load{sixtyFourBars(audio)}))));
        EXPECT_TRUE(isDone(client.request(command(monitor, PlayerCommand::Play{}))));
        const EngineReply reply = client.request(hello());
        ASSERT_TRUE(reply.state.monitor);
        EXPECT_TRUE(reply.state.monitor->isPlaying);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(served.exits, 0);
}

TEST(EngineServer, PausesTheMainPlayerAtTheEndOfItsLayout) {
    ServedEngine served;
    const auto audio = Fixtures::write(Fixtures::kickPattern(124, 4), Fixtures::Format::wav, served.folder.path(), "kicks");
    const SetLayout layout = sixtyFourBars(audio);
    EngineTestClient client(served.enginePath);
    const Uuid main = createdID(client.request(createMain(setA)));
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::Load{layout}))));
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::PlayFrom{layout.time(63.5)}))));

    std::optional<EnginePlayerState> state;
    ASSERT_TRUE(waitUntil(
        [&] {
            state = client.request(hello()).state.main;
            return state && state->isSounding;
        },
        5))
        << "the player did not start";
    ASSERT_TRUE(waitUntil(
        [&] {
            state = client.request(hello()).state.main;
            return state && !state->isPlaying;
        },
        5))
        << "the player was not paused";
    ASSERT_TRUE(state->bpm);
    const double bar = state->currentTime / (240 / *state->bpm);
    EXPECT_GE(bar, 64.0);
    EXPECT_LT(bar, 64.1);
}

// The engine keeps decoded what the sets it plays need: a set played and sought through
// leaves its tracks decoded in the source cache (as many as it keeps); tracks taken out of the
// set go, another set loaded takes the place of the first one's tracks, its own alone, and a
// preview on the monitor is kept while the monitor holds it.
TEST(EngineServer, DecodedTracksFollowTheSetThatPlays) {
    ServedEngine served;
    const auto write = [&](const std::string& name) {
        return FileUrl::fromPath(
            Fixtures::write(Fixtures::kickPattern(124, 8), Fixtures::Format::wav, served.folder.path(), name).string());
    };
    std::vector<FileUrl> first;
    for (int i = 0; i < 5; ++i) first.push_back(write("a" + std::to_string(i)));
    const FileUrl second = write("b");
    const SetLayout a = oneAfterAnother(first);
    EngineTestClient client(served.enginePath);
    const Uuid main = createdID(client.request(createMain(setA)));
    ASSERT_TRUE(isDone(client.request(command(main, PlayerCommand::Load{a}))));
    ASSERT_TRUE(isDone(client.request(command(main, PlayerCommand::Play{}))));
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_TRUE(isDone(client.request(command(main, PlayerCommand::Seek{a.time(double(8 * i) + 2)}))));
        ASSERT_TRUE(waitUntil([&] { return served.sources->ready(first[i]) != nullptr; }, 20)) << "track " << i << " never decoded";
    }
    const std::int64_t oneTrack = served.sources->decodedBytes() / std::int64_t(first.size());
    EXPECT_EQ(served.sources->decodedBytes(), std::int64_t(first.size()) * oneTrack) << "the cache keeps the five";

    // The first two tracks taken out of the set.
    SetLayout shorter = a;
    shorter.entries.erase(shorter.entries.begin(), shorter.entries.begin() + 2);
    ASSERT_TRUE(isDone(client.request(command(main, PlayerCommand::Load{shorter}))));
    EXPECT_EQ(served.sources->ready(first[0]), nullptr);
    EXPECT_EQ(served.sources->ready(first[1]), nullptr);
    EXPECT_LE(served.sources->decodedBytes(), 3 * oneTrack);

    // Another set loaded: the first set's tracks go; the second's one track is what stays.
    const Uuid next = createdID(client.request(createMain(setB)));
    ASSERT_TRUE(isDone(client.request(command(next, PlayerCommand::Load{oneAfterAnother({second})}))));
    ASSERT_TRUE(waitUntil([&] { return served.sources->ready(second) != nullptr; }, 20)) << "the second set never decoded";
    for (const FileUrl& gone : first) EXPECT_EQ(served.sources->ready(gone), nullptr) << gone.text();
    EXPECT_EQ(served.sources->decodedBytes(), oneTrack) << "one set's one track";

    // A track of the first set previewed on the monitor is kept while the monitor holds it.
    const Uuid monitor = createdID(client.request(createMonitor()));
    ASSERT_TRUE(isDone(client.request(command(monitor, PlayerCommand::Load{oneAfterAnother({first[0]})}))));
    ASSERT_TRUE(waitUntil([&] { return served.sources->ready(first[0]) != nullptr; }, 20)) << "the preview never decoded";
    EXPECT_EQ(served.sources->decodedBytes(), 2 * oneTrack);
    ASSERT_TRUE(isDone(client.request(EngineRequest{EngineRequest::DropMonitor{}})));
    EXPECT_EQ(served.sources->ready(first[0]), nullptr);
    EXPECT_EQ(served.sources->decodedBytes(), oneTrack);

    // Nothing loaded: nothing kept.
    ASSERT_TRUE(isDone(client.request(reset())));
    EXPECT_EQ(served.sources->decodedBytes(), 0);
}

TEST(EngineServer, FeedReadersGetHelloShowAndStateThenTheNewShow) {
    ServedEngine served;
    EngineTestClient client(served.enginePath);
    createdID(client.request(createMain(setA)));

    auto reader = EngineTestClient(served.feedPath).socket;
    const double connected = HostTime::now();
    std::optional<FeedMessage> message = reader->receive<FeedMessage>();
    ASSERT_TRUE(message);
    const auto* greeting = std::get_if<FeedMessage::Hello>(&message->value);
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->version, Feed::version);
    message = reader->receive<FeedMessage>();
    ASSERT_TRUE(message);
    ASSERT_TRUE(std::holds_alternative<FeedMessage::Show>(message->value));
    EXPECT_FALSE(std::get<FeedMessage::Show>(message->value).timeline);
    message = reader->receive<FeedMessage>();
    ASSERT_TRUE(message);
    ASSERT_TRUE(std::holds_alternative<FeedMessage::State>(message->value));
    EXPECT_LT(HostTime::now() - connected, Fixtures::busyMachineSeconds) << "greeted in the next pass";

    // The states carry the main player's (a pass may still hold the state from before it was
    // made); the new show comes once.
    const ShowTimeline show(124, 0, {});
    EXPECT_TRUE(isDone(client.request({EngineRequest::Show{show}})));
    bool sawMainState = false;
    int shows = 0;
    for (int i = 0; i < 20; ++i) {
        message = reader->receive<FeedMessage>();
        ASSERT_TRUE(message);
        if (const auto* sent = std::get_if<FeedMessage::Show>(&message->value)) {
            EXPECT_EQ(sent->timeline, show);
            ++shows;
        } else if (const auto* state = std::get_if<FeedMessage::State>(&message->value); state && state->state) {
            sawMainState = true;
            EXPECT_FALSE(state->state->isSounding);
            EXPECT_FALSE(state->state->levels);
        }
    }
    EXPECT_TRUE(sawMainState);
    EXPECT_EQ(shows, 1);
}

}  // namespace

namespace {

ShowTimeline showTitled(const std::string& title, std::int64_t bars) {
    return ShowTimeline(124, bars, {ShowTrack(Uuid{}, title, std::nullopt, std::nullopt, std::nullopt, 0, bars, 0, {},
                                              std::vector<float>(static_cast<std::size_t>(bars), 1.0f))});
}

}  // namespace

// A change of a layout or of the show is taken only by the player (or engine) that holds what
// it was made from: the count of changes since the last whole one must match.
TEST(EngineServer, ChangesApplyOnlyToTheLayoutAndShowTheyWereMadeFrom) {
    ServedEngine served;
    EngineTestClient client(served.enginePath);
    const EngineFailure outOfStep(EngineFailure::Case::outOfStep);
    const ShowChange retitle = ShowChange::between(showTitled("A", 8), showTitled("B", 8));
    EXPECT_EQ(failureOf(client.request({EngineRequest::ShowUpdate{0, retitle}})), EngineFailure(EngineFailure::Case::noMainPlayer));
    const Uuid main = createdID(client.request(createMain(setA)));

    const SetLayout first = sixtyFourBars(served.folder.path() / "missing.wav");
    SetLayout second = first;
    second.entries[0].cueOutBar = 32;
    const SetLayoutChange shorter = SetLayoutChange::between(first, second);
    EXPECT_EQ(failureOf(client.request(command(main, PlayerCommand::Update{0, shorter}))), outOfStep) << "no layout yet";
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::Load{first}))));
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::Update{0, shorter}))));
    EXPECT_EQ(failureOf(client.request(command(main, PlayerCommand::Update{0, shorter}))), outOfStep) << "taken already";
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::Update{1, SetLayoutChange::between(second, first)}))));
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::Load{first}))));
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::Update{0, shorter})))) << "a load starts the count again";

    EXPECT_EQ(failureOf(client.request({EngineRequest::ShowUpdate{0, retitle}})), outOfStep) << "no show yet";
    EXPECT_TRUE(isDone(client.request({EngineRequest::Show{showTitled("A", 8)}})));
    auto reader = EngineTestClient(served.feedPath).socket;
    EXPECT_TRUE(isDone(client.request({EngineRequest::ShowUpdate{0, retitle}})));
    ASSERT_TRUE(served.engine->show());
    EXPECT_EQ(*served.engine->show(), showTitled("B", 8));
    EXPECT_EQ(failureOf(client.request({EngineRequest::ShowUpdate{0, retitle}})), outOfStep);
    EXPECT_EQ(*served.engine->show(), showTitled("B", 8));

    // The reader comes to hold the show the change made (whole, or as changes, as the passes
    // fall); the next change then comes as one.
    std::optional<ShowTimeline> held;
    std::optional<FeedMessage> message;
    for (int i = 0; i < 100 && held != showTitled("B", 8); ++i) {
        message = reader->receive<FeedMessage>();
        ASSERT_TRUE(message);
        if (const auto* whole = std::get_if<FeedMessage::Show>(&message->value)) held = whole->timeline;
        if (const auto* changed = std::get_if<FeedMessage::ShowChange>(&message->value)) {
            ASSERT_TRUE(held);
            ASSERT_TRUE(changed->change.applyTo(*held));
        }
    }
    ASSERT_EQ(held, showTitled("B", 8));
    const ShowChange longer = ShowChange::between(showTitled("B", 8), showTitled("B", 12));
    EXPECT_TRUE(isDone(client.request({EngineRequest::ShowUpdate{1, longer}})));
    do {
        message = reader->receive<FeedMessage>();
        ASSERT_TRUE(message);
    } while (std::holds_alternative<FeedMessage::State>(message->value));
    const auto* change = std::get_if<FeedMessage::ShowChange>(&message->value);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->change, longer);
}
