/*
 * Runs an EngineLink against scripted listeners on a Unix socket, from the first hello through
 * loss and shut-down to an engine that is too slow. Where a test wants an engine, the listener is
 * up before connected() is called, and the checks then compare what the link reports with the
 * request kinds the listener received. Callbacks reach the main thread as queued jobs, so
 * processUntil and processFor run them, while Fixtures::waitFor only waits and leaves them queued.
 * Several tests depend on that difference to hold a connection in the state between closed and
 * reported as lost.
 */
#include "LinkFixture.h"

#include "app/document/EnginePlayer.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/Unprivileged.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

using AppTest::processUntil;

// Keeps one entry per onLost call, so the size counts the reports and an empty entry is a loss
// that came without a state. The lambda holds a pointer to this very object; a copy made after
// install would record nothing.
struct Losses {
    std::vector<std::optional<EngineState>> states;
    void install(EngineLink& link) {
        link.onLost = [this](const std::optional<EngineState>& state) { states.push_back(state); };
    }
};

// The host time serves as a marker: all other fields keep their defaults, so a state can be
// recognised by this number alone or compared whole.
EngineState stateAt(double hostTime) {
    EngineState state;
    state.hostTime = hostTime;
    return state;
}

}  // namespace

TEST_F(LinkFixture, WithoutAnEngineNothingConnectsAndNothingLaunches) {
    const auto link = makeLink(stub);
    EXPECT_EQ(link->connected(), nullptr);
    EXPECT_EQ(link->client(), nullptr);
    EnginePlayer player(Uuid::random(), link);
    // send and setShow have no way to report a failure and must return quietly without an engine;
    // playFrom below must throw for the same reason.
    player.send(PlayerCommand{PlayerCommand::Play{}});
    player.setShow(nullptr);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentBar(), 0.0);
    try {
        player.playFrom(3);
        ADD_FAILURE() << "a command without an engine must fail";
    } catch (const EngineClient::Failure& failure) {
        // closed, not busy: callers tell an absent engine from a slow one by this case.
        EXPECT_EQ(failure.failureCase, EngineClient::Failure::Case::closed);
        EXPECT_STREQ(failure.what(), "The audio engine is not running.");
    }
    EXPECT_FALSE(link->process().has_value());
    EXPECT_TRUE(recorded(0.3).empty()) << "nothing may launch the engine but connectedStarting";
}

TEST_F(LinkFixture, AnEngineOfThisBuildIsKeptWithItsMidiError) {
    // The listener gives the build of the same stub file the link is made with, so the two
    // identities match and the connection is kept.
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath,
                          ScriptedEngine::answering(ScriptedEngine::buildOf(stub), "No MIDI service."));
    const auto link = makeLink(stub);
    const auto client = link->connected();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(link->client(), client);
    EXPECT_EQ(link->midiError(), "No MIDI service.");
    // The scripted engine is served from this test process, so the peer's pid is our own.
    EXPECT_EQ(client->peer().pid, ::getpid());
    // Held: asked again, the same connection, no new hello.
    EXPECT_EQ(link->connected(), client);
    // Checked with no event loop run in between, so with a connection in hand the callback has to
    // be called before connectedStarting returns.
    std::shared_ptr<EngineClient> told;
    link->connectedStarting([&](std::shared_ptr<EngineClient> held, std::optional<std::string>) { told = held; });
    EXPECT_EQ(told, client) << "told at once";
    EXPECT_EQ(kindsOf(engine.requests()), (std::vector<std::string>{"hello"}));
    EXPECT_FALSE(link->process().has_value());
}

TEST_F(LinkFixture, AnEngineOfAnotherBuildIsToldToQuitAndCountsAsNone) {
    // The hello is answered properly, but with a build string that is not the stub's. That
    // mismatch alone makes connected() return null and send the quit.
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath, ScriptedEngine::answering("787000000.0"));
    const auto link = makeLink(stub);
    EXPECT_EQ(link->connected(), nullptr);
    EXPECT_EQ(kindsOf(engine.requests()), (std::vector<std::string>{"hello", "quit"}));
    EXPECT_TRUE(recorded(0.3).empty());
}

TEST_F(LinkFixture, AMissingEngineProgramCountsAsAnotherBuild) {
    // Without the program there is no identity to match: the running engine is replaced.
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath, ScriptedEngine::answering("787000000.0"));
    const auto link = makeLink((home.path() / "missing" / "RavelmintEngine").string());
    EXPECT_EQ(link->connected(), nullptr);
    EXPECT_EQ(kindsOf(engine.requests()), (std::vector<std::string>{"hello", "quit"}));
}

TEST_F(LinkFixture, AnyOtherAnswerToHelloIsNoEngine) {
    // A well-formed reply of the wrong kind: Done where Hello is expected. Unlike an engine of
    // another build, this listener is not told to quit, so hello stays the only request.
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath, [](const EngineRequest&) {
        return std::optional<EngineReply>(EngineReply{{EngineReply::Outcome::Done{}}, {}});
    });
    const auto link = makeLink(stub);
    EXPECT_EQ(link->connected(), nullptr);
    EXPECT_EQ(kindsOf(engine.requests()), (std::vector<std::string>{"hello"}));
}

TEST_F(LinkFixture, LosingTheCurrentConnectionReportsItsLastStateOnce) {
    // The state travels with the engine's replies, so the hello alone gives the link a last known
    // state of host time 42 to report later.
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath,
                          ScriptedEngine::answering(ScriptedEngine::buildOf(stub), std::nullopt, stateAt(42)));
    const auto link = makeLink(stub);
    Losses losses;
    losses.install(*link);
    ASSERT_NE(link->connected(), nullptr);
    engine.dropConnections();
    ASSERT_TRUE(processUntil([&] { return !losses.states.empty(); }));
    // Gives a second report time to arrive; without this the count of one would only show that the
    // first had come.
    AppTest::processFor(0.1);
    ASSERT_EQ(losses.states.size(), 1u);
    ASSERT_TRUE(losses.states[0].has_value());
    EXPECT_EQ(losses.states[0]->hostTime, 42);
    EXPECT_EQ(link->client(), nullptr);
}

TEST_F(LinkFixture, AnOlderConnectionClosingLeavesTheNewerOneAlone) {
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath,
                          ScriptedEngine::answering(ScriptedEngine::buildOf(stub)));
    const auto link = makeLink(stub);
    Losses losses;
    losses.install(*link);
    const auto first = link->connected();
    ASSERT_NE(first, nullptr);
    engine.dropConnections();
    // Waits without running queued jobs, so the client is already closed while the link still
    // holds it and its close job is pending.
    ASSERT_TRUE(Fixtures::waitFor([&] { return first->isClosed(); }, 5));
    // The main thread finds the first connection closed before its close job runs: that loss
    // is reported here, and the late job for the first connection must not touch the second.
    const auto second = link->connected();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // No job has run yet, so this one loss was reported from inside the second connected() call.
    EXPECT_EQ(losses.states.size(), 1u);
    // Now the first connection's late job runs. If it did not check which connection is current,
    // it would add a second loss or clear the new client.
    AppTest::processFor(0.2);
    EXPECT_EQ(losses.states.size(), 1u);
    EXPECT_EQ(link->client(), second);
}

TEST_F(LinkFixture, ShutDownDropsAClosedConnectionSilently) {
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath,
                          ScriptedEngine::answering(ScriptedEngine::buildOf(stub)));
    const auto link = makeLink(stub);
    Losses losses;
    losses.install(*link);
    const auto client = link->connected();
    ASSERT_NE(client, nullptr);
    engine.dropConnections();
    // As above, the close job is still queued when shutDown runs, so both shutDown and the late
    // job have a chance to report the loss, and neither may.
    ASSERT_TRUE(Fixtures::waitFor([&] { return client->isClosed(); }, 5));
    link->shutDown();
    AppTest::processFor(0.2);
    EXPECT_TRUE(losses.states.empty());
    EXPECT_EQ(link->client(), nullptr);
    EXPECT_TRUE(link->isQuitting());
    // With the connection closed there is nobody to tell, so no quit follows the hello.
    EXPECT_EQ(kindsOf(engine.requests()), (std::vector<std::string>{"hello"}));
}

TEST_F(LinkFixture, ShutDownTellsAnOpenConnectionsEngineToQuit) {
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath,
                          ScriptedEngine::answering(ScriptedEngine::buildOf(stub)));
    const auto link = makeLink(stub);
    ASSERT_NE(link->connected(), nullptr);
    link->shutDown();
    // Read straight after shutDown without waiting, so the quit must have reached the engine by
    // the time shutDown returns.
    EXPECT_EQ(kindsOf(engine.requests()), (std::vector<std::string>{"hello", "quit"}));
    // The connection is left to the engine, which ends it.
    EXPECT_NE(link->client(), nullptr);
}

TEST_F(LinkFixture, OutputFailuresReachTheMainThread) {
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath,
                          ScriptedEngine::answering(ScriptedEngine::buildOf(stub)));
    const auto link = makeLink(stub);
    const auto mainThread = std::this_thread::get_id();
    std::vector<EngineFailure> failures;
    bool onMainThread = true;
    link->onOutputFailure = [&](const EngineFailure& failure) {
        // Once false the flag stays false, so a single call on another thread fails the test even
        // if later ones are right.
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        failures.push_back(failure);
    };
    ASSERT_NE(link->connected(), nullptr);
    // Sent unasked, not as a reply to a request, so it has to come in through the connection
    // opened just above.
    engine.push(EngineMessage{EngineMessage::OutputFailed{Uuid::random(), EngineFailure(EngineFailure::Case::outputUnavailable)}});
    ASSERT_TRUE(processUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures[0], EngineFailure(EngineFailure::Case::outputUnavailable));
    EXPECT_TRUE(onMainThread);
}

TEST_F(LinkFixture, AListenerThatNeverAnswersHelloIsNoEngine) {
    // An empty optional means no reply at all: the connection is accepted and the hello is read,
    // then nothing follows.
    ScriptedEngine engine(EngineLink::Setup::standard().socketPath,
                          [](const EngineRequest&) { return std::optional<EngineReply>(); });
    const auto link = makeLink(stub);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link->connected(), nullptr);
    // The lower bound shows that connected() gave up because the reply time-out ran out, not
    // because connecting failed at once.
    EXPECT_GE(Fixtures::secondsSince(start), link->config().replyTimeout);
    EXPECT_TRUE(recorded(0.3).empty()) << "connected() must not launch an engine";
}

// A listener of another user: the link must not speak to it at all. Needs root to run the
// listener under another uid.
TEST_F(LinkFixture, AListenerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // A folder the other user may create its socket in.
    const Fixtures::UnprivilegedFolder shared;
    EngineLink::Setup setup = EngineLink::Setup::standard();
    setup.socketPath = (shared.path() / "engine.sock").string();
    setup.executable = stub;
    const auto link = EngineLink::make(setup);

    // ready tells the parent that the child is listening; report carries back whether a request
    // arrived.
    int ready[2];
    int report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    // The child gets its own copy of setup through the fork. Its return value becomes the exit
    // status checked at the end: 2 if it kept its privileges, 3 if it could not listen.
    const pid_t child = Fixtures::forkChild([&] {
        // Another user's engine that would answer hello with the right build.
        if (!Fixtures::becomeUnprivileged()) return 2;
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the last byte is left out of the copy, so the path stays
        // terminated.
        std::strncpy(address.sun_path, setup.socketPath.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
            return 3;
        // Written only after listen has succeeded, so the link cannot try to connect too early.
        // The negation uses write's result, which quiets the unused-result warning.
        char byte = 'r';
        (void)!::write(ready[1], &byte, 1);
        const int connection = ::accept(listener, nullptr, nullptr);
        MessageSocket socket(connection);
        // Stays 'n' when receive returns nothing or throws because the link hung up; only a
        // request that was really read turns it into 'h'.
        char got = 'n';
        try {
            if (const auto envelope = socket.receive<EngineEnvelope>()) {
                got = 'h';
                // The right build is offered, so a refusal can only come from who the listener
                // runs as.
                FakeEngine::reply(socket, envelope->id,
                                  EngineReply{{EngineReply::Outcome::Hello{ScriptedEngine::buildOf(setup.executable), {}}}, {}});
            }
        } catch (const std::exception&) {
        }
        (void)!::write(report[1], &got, 1);
        return 0;
    });
    ASSERT_GE(child, 0);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(link->connected(), nullptr);
    char got = 0;
    ASSERT_EQ(::read(report[0], &got, 1), 1);
    EXPECT_EQ(got, 'n') << "the other user's listener received a request";
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], report[0], report[1]}) ::close(fd);
}

// A player's request that an engine running in this very process answers only after its reply
// time-out leaves the connection alone: the link says the engine is busy and waits for it.
// Once it has answered, the link says so; one that says nothing at all for the launch time-out
// is given up, and its connection ends as a lost one.
TEST_F(LinkFixture, ABusyEngineIsWaitedForUntilItAnswersOrSaysNothingForTheLaunchTimeOut) {
    struct Case {
        const char* name;
        // Seconds the engine takes for any request but hello. With time-outs of 1 and 4 below, 2.0
        // is too late for the reply but early enough for the launch time-out.
        std::optional<double> answersAfter;  // none: never
        std::vector<EngineLink::Busy> told;
    };
    const Case cases[] = {
        {"answers late", 2.0, {EngineLink::Busy::awaited, EngineLink::Busy::answered}},
        {"never answers", std::nullopt, {EngineLink::Busy::awaited, EngineLink::Busy::givenUp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string build = ScriptedEngine::buildOf(stub);
        ScriptedEngine engine(EngineLink::Setup::standard().socketPath,
                              [&](const EngineRequest& request) -> std::optional<EngineReply> {
                                  // Hello is answered at once in both cases, so the link connects
                                  // normally and only the player's request meets a slow engine.
                                  if (std::holds_alternative<EngineRequest::Hello>(request.value))
                                      return EngineReply{{EngineReply::Outcome::Hello{build, std::nullopt}}, {}};
                                  if (!c.answersAfter) return std::nullopt;
                                  std::this_thread::sleep_for(std::chrono::duration<double>(*c.answersAfter));
                                  return EngineReply{{EngineReply::Outcome::Done{}}, stateAt(7)};
                              });
        EngineLink::Setup setup = EngineLink::Setup::standard();
        setup.executable = stub;
        setup.config.replyTimeout = 1;
        setup.config.launchTimeout = 4;
        const auto link = EngineLink::make(setup);
        Losses losses;
        losses.install(*link);
        std::vector<EngineLink::Busy> told;
        link->onBusy = [&](EngineLink::Busy busy) { told.push_back(busy); };
        const auto client = link->connected();
        ASSERT_NE(client, nullptr);

        EnginePlayer player(Uuid::random(), link);
        const auto asked = std::chrono::steady_clock::now();
        try {
            player.playFrom(0);
            ADD_FAILURE() << "answered in time";
        } catch (const EngineClient::Failure& failure) {
            EXPECT_EQ(failure.failureCase, EngineClient::Failure::Case::busy);
        }
        // Seen before any queued job is run: awaited is told by the time playFrom has thrown,
        // about one second in.
        EXPECT_EQ(told, std::vector<EngineLink::Busy>{EngineLink::Busy::awaited});
        EXPECT_FALSE(client->isClosed());
        // The second word comes after about 2 seconds when the engine answers, or after 4 when it
        // is given up; the limit of 9 leaves room for a slow machine.
        ASSERT_TRUE(AppTest::processUntil([&] { return told.size() == 2; }, setup.config.launchTimeout + 5));
        EXPECT_EQ(told, c.told);
        if (c.answersAfter) {
            EXPECT_EQ(link->client(), client);
            // The late reply is still taken in: playFrom had already failed as busy, yet the state
            // the reply carried becomes the client's.
            EXPECT_EQ(client->state(), stateAt(7));
            AppTest::processFor(0.2);
            EXPECT_TRUE(losses.states.empty());
        } else {
            EXPECT_GE(Fixtures::secondsSince(asked), setup.config.launchTimeout) << "silent for the launch time-out";
            // givenUp and the loss are separate reports, so the loss may still be queued when the
            // second word has been told.
            ASSERT_TRUE(AppTest::processUntil([&] { return !losses.states.empty(); }));
            EXPECT_EQ(link->client(), nullptr);
            EXPECT_TRUE(client->isClosed());
        }
    }
}
