#include "FakeEngine.h"
#include "config/AppConfig.h"
#include "service/EngineClient.h"
#include "feed/SocketTestSupport.h"
#include "fixtures/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

EngineState stateAt(double hostTime) {
    EngineState state;
    state.hostTime = hostTime;
    return state;
}

EngineReply doneWith(double hostTime) { return EngineReply{{EngineReply::Outcome::Done{}}, stateAt(hostTime)}; }

EngineRequest hello() { return EngineRequest{EngineRequest::Hello{}}; }

// Counts the client's callbacks; safe to read from the test thread while the reader runs.
struct Callbacks {
    std::atomic<int> closes{0};
    std::mutex mutex;
    std::vector<std::pair<Uuid, EngineFailure>> outputFailures;
    std::vector<std::pair<FileUrl, std::string>> unreadable;

    EngineClient::OutputFailureHandler onOutputFailure() {
        return [this](const Uuid& id, const EngineFailure& failure) {
            std::lock_guard lock(mutex);
            outputFailures.emplace_back(id, failure);
        };
    }
    EngineClient::CloseHandler onClose() {
        return [this] { ++closes; };
    }
    EngineClient::UnreadableHandler onUnreadable() {
        return [this](const FileUrl& file, const std::string& reason) {
            std::lock_guard lock(mutex);
            unreadable.emplace_back(file, reason);
        };
    }
};

// A connected client and the engine's end of its connection.
struct Connection {
    TempFolder folder;
    std::string path = (folder.path() / "engine.sock").string();
    FakeEngine engine{path};
    Callbacks callbacks;
    std::unique_ptr<EngineClient> client =
        std::make_unique<EngineClient>(path, callbacks.onOutputFailure(), callbacks.onClose(), callbacks.onUnreadable());
    std::shared_ptr<MessageSocket> server = engine.accept();

    ~Connection() {
        // The reader ends and stops using the callbacks before they go away.
        client->close();
        eventually([&] { return callbacks.closes > 0; });
    }
};

void expectFailure(const std::function<void()>& call, EngineClient::Failure::Case expected, const char* text) {
    try {
        call();
        ADD_FAILURE() << "no failure thrown";
    } catch (const EngineClient::Failure& failure) {
        EXPECT_EQ(failure.failureCase, expected);
        EXPECT_STREQ(failure.what(), text);
    }
}

}  // namespace

TEST(EngineClient, NumbersRequestsAndReturnsEveryOutcome) {
    Connection c;
    EXPECT_EQ(c.client->state(), std::nullopt);

    const EngineReply failedReply{{EngineReply::Outcome::Failed{EngineFailure(EngineFailure::Case::noMainPlayer)}},
                                  stateAt(3)};
    const EngineReply helloReply{{EngineReply::Outcome::Hello{"812345678.5", "no MIDI"}}, stateAt(1)};
    const std::vector<std::pair<EngineRequest, EngineReply>> exchanges = {
        {hello(), helloReply},
        {EngineRequest{EngineRequest::CreateMonitor{}}, doneWith(2)},
        {EngineRequest{EngineRequest::Reset{}}, failedReply},  // failed comes back as a value
    };

    std::thread engine([&] {
        for (std::size_t i = 0; i < exchanges.size(); ++i) {
            const EngineEnvelope envelope = FakeEngine::nextEnvelope(*c.server);
            EXPECT_EQ(envelope.id, static_cast<std::int64_t>(i + 1));
            EXPECT_EQ(envelope.request, exchanges[i].first);
            FakeEngine::reply(*c.server, envelope.id, exchanges[i].second);
        }
    });
    for (const auto& [request, reply] : exchanges) {
        EXPECT_EQ(c.client->request(request, 5), reply);
        EXPECT_EQ(c.client->state(), reply.state);  // the reply's state is the latest
    }
    engine.join();
    EXPECT_FALSE(c.client->isClosed());
}

TEST(EngineClient, ConcurrentRequestsEachGetTheirOwnReply) {
    Connection c;
    constexpr int count = 8;
    // The engine answers only when all requests are in, last first, each with its own id as
    // the state's host time.
    std::thread engine([&] {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < count; ++i) ids.push_back(FakeEngine::nextEnvelope(*c.server).id);
        for (auto id = ids.rbegin(); id != ids.rend(); ++id)
            FakeEngine::reply(*c.server, *id, doneWith(static_cast<double>(*id)));
    });
    std::vector<std::future<EngineReply>> replies;
    for (int i = 0; i < count; ++i)
        replies.push_back(std::async(std::launch::async, [&] { return c.client->request(hello(), 5); }));
    std::vector<double> answered;
    for (auto& reply : replies) answered.push_back(reply.get().state.hostTime);
    engine.join();
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(EngineClient, PushedMessagesReachStateAndOutputFailureWithoutARequest) {
    Connection c;
    const Uuid player = Uuid::random();
    const FileUrl gone = FileUrl::fromPath("/music/gone.flac");
    c.server->send(EngineMessage{EngineMessage::State{stateAt(7)}});
    c.server->send(EngineMessage{EngineMessage::OutputFailed{player, EngineFailure(EngineFailure::Case::outputUnavailable)}});
    c.server->send(EngineMessage{EngineMessage::Unreadable{gone, "No such file or directory"}});
    // A reply nobody waits for (its request gave up) still brings its state.
    FakeEngine::reply(*c.server, 99, doneWith(8));

    ASSERT_TRUE(eventually([&] { return c.client->state() == stateAt(8); }));
    {
        std::lock_guard lock(c.callbacks.mutex);
        ASSERT_EQ(c.callbacks.outputFailures.size(), 1u);
        EXPECT_EQ(c.callbacks.outputFailures[0].first, player);
        EXPECT_EQ(c.callbacks.outputFailures[0].second, EngineFailure(EngineFailure::Case::outputUnavailable));
        ASSERT_EQ(c.callbacks.unreadable.size(), 1u);
        EXPECT_EQ(c.callbacks.unreadable[0], (std::pair<FileUrl, std::string>{gone, "No such file or directory"}));
    }
    // The connection is still good: the next request carries id 1 and gets its reply.
    std::thread engine([&] { FakeEngine::reply(*c.server, FakeEngine::nextEnvelope(*c.server).id, doneWith(9)); });
    EXPECT_EQ(c.client->request(hello(), 5), doneWith(9));
    engine.join();
    EXPECT_EQ(c.callbacks.closes, 0);
}

TEST(EngineClient, AnEngineThatGoesAwayEndsWaitingRequestsAtOnce) {
    // How the engine's end goes away while a request waits; each must end it the same way.
    const std::vector<std::pair<const char*, std::function<void(MessageSocket&)>>> endings = {
        {"closes the connection", [](MessageSocket& server) { server.shutDown(); }},
        {"sends something undecodable", [](MessageSocket& server) { server.sendBody(R"({"nonsense":{}})"); }},
        {"announces an oversized frame",
         [](MessageSocket& server) {
             const std::string header("\xff\xff\xff\xff", 4);
             server.sendBytes(bytesOf(header));
         }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        Connection c;
        auto waiting = std::async(std::launch::async, [&] { return c.client->request(hello(), 30); });
        FakeEngine::nextEnvelope(*c.server);
        const auto ended = Clock::now();
        end(*c.server);
        expectFailure([&] { waiting.get(); }, EngineClient::Failure::Case::closed, "The audio engine is not running.");
        EXPECT_LT(secondsSince(ended), Fixtures::busyMachineSeconds) << "not after the request's 30 s time-out";
        ASSERT_TRUE(eventually([&] { return c.callbacks.closes == 1; }));
        EXPECT_TRUE(c.client->isClosed());
        // Later requests fail at once without sending.
        expectFailure([&] { c.client->request(hello(), 30); }, EngineClient::Failure::Case::closed,
                      "The audio engine is not running.");
        EXPECT_EQ(c.callbacks.closes, 1);
    }
}

TEST(EngineClient, AnEngineThatNeverAnswersTimesOutAndClosesTheConnection) {
    Connection c;
    const double timeout = AppConfig::current().engine.replyTimeout;
    // A second request waits with a longer time-out; the first one's time-out ends it too.
    auto other = std::async(std::launch::async, [&] { return c.client->request(hello(), 30); });
    FakeEngine::nextEnvelope(*c.server);

    const auto start = Clock::now();
    expectFailure([&] { c.client->request(hello(), timeout); }, EngineClient::Failure::Case::timedOut,
                  "The audio engine stopped answering.");
    EXPECT_GE(secondsSince(start), timeout);
    EXPECT_LT(secondsSince(start), timeout + Fixtures::busyMachineSeconds) << "not after the other request's 30 s";

    expectFailure([&] { other.get(); }, EngineClient::Failure::Case::closed, "The audio engine is not running.");
    ASSERT_TRUE(eventually([&] { return c.callbacks.closes == 1; }));
    EXPECT_TRUE(c.client->isClosed());
    // The engine sees the client leave.
    FakeEngine::nextEnvelope(*c.server);  // the timed-out request itself
    EXPECT_EQ(c.server->receive<EngineEnvelope>(), std::nullopt);
}

// An engine whose process runs and that was heard from lately is only busy (a loaded machine
// keeps it from a processor): a patient request that meets its reply time-out leaves the
// connection open and says so; the engine still does what was asked, in order, and its late
// reply only brings its state, never another request's answer.
TEST(EngineClient, ABusyEngineKeepsItsConnectionAndItsLateReplyOnlyBringsItsState) {
    Connection c;
    const auto start = Clock::now();
    expectFailure([&] { c.client->request(hello(), 0.3, 30); }, EngineClient::Failure::Case::busy,
                  "The audio engine is busy; it does what you asked when it answers.");
    EXPECT_GE(secondsSince(start), 0.3);
    EXPECT_LT(secondsSince(start), 0.3 + Fixtures::busyMachineSeconds);
    EXPECT_FALSE(c.client->isClosed());
    EXPECT_TRUE(c.client->owesReplies());
    const EngineEnvelope late = FakeEngine::nextEnvelope(*c.server);

    // The next request goes out before the engine has answered the first.
    auto next = std::async(std::launch::async, [&] { return c.client->request(hello(), 5, 30); });
    const EngineEnvelope second = FakeEngine::nextEnvelope(*c.server);
    EXPECT_EQ(second.id, late.id + 1);
    FakeEngine::reply(*c.server, late.id, doneWith(1));
    ASSERT_TRUE(eventually([&] { return !c.client->owesReplies(); }));
    EXPECT_EQ(c.client->state(), stateAt(1)) << "the late reply's state is the latest";
    FakeEngine::reply(*c.server, second.id, doneWith(2));
    EXPECT_EQ(next.get(), doneWith(2));
    EXPECT_EQ(c.callbacks.closes, 0);
    EXPECT_FALSE(c.client->isClosed());
}

// However patient the request, an engine that answers nothing because it is stopped, or that
// has sent nothing at all for longer than the patience, is given up as before: the request
// times out and the connection ends.
TEST(EngineClient, AStoppedEngineOrOneSilentForLongIsGivenUpWhateverThePatience) {
    {
        SCOPED_TRACE("silent for longer than the patience");
        Connection c;
        expectFailure([&] { c.client->request(hello(), 0.5, 0.2); }, EngineClient::Failure::Case::timedOut,
                      "The audio engine stopped answering.");
        ASSERT_TRUE(eventually([&] { return c.callbacks.closes == 1; }));
        EXPECT_TRUE(c.client->isClosed());
    }
    {
        SCOPED_TRACE("stopped");
        // The listener is a process of its own, so that it can be stopped.
        TempFolder folder;
        const std::string path = (folder.path() / "engine.sock").string();
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t listener = Fixtures::forkChild([&] {
            const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 4) != 0)
                return 1;
            char byte = 'r';
            (void)!::write(ready[1], &byte, 1);
            for (;;) ::pause();
        });
        ASSERT_GT(listener, 0);
        struct Ended {
            pid_t pid;
            ~Ended() {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        } const ended{listener};
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        for (int fd : ready) ::close(fd);
        Callbacks callbacks;
        EngineClient client(path, callbacks.onOutputFailure(), callbacks.onClose());
        ASSERT_EQ(client.peer().pid, listener);
        EXPECT_TRUE(client.peerRuns());
        ASSERT_EQ(::kill(listener, SIGSTOP), 0);
        ASSERT_TRUE(eventually([&] { return !client.peerRuns(); }));
        const auto start = Clock::now();
        expectFailure([&] { client.request(hello(), 0.3, 30); }, EngineClient::Failure::Case::timedOut,
                      "The audio engine stopped answering.");
        EXPECT_LT(secondsSince(start), 0.3 + Fixtures::busyMachineSeconds);
        ASSERT_TRUE(eventually([&] { return callbacks.closes == 1; }));
        EXPECT_TRUE(client.isClosed());
        EXPECT_FALSE(client.owesReplies());
    }
}

TEST(EngineClient, CloseEndsTheConnectionOnce) {
    Connection c;
    c.server->send(EngineMessage{EngineMessage::State{stateAt(4)}});
    ASSERT_TRUE(eventually([&] { return c.client->state().has_value(); }));
    c.client->close();
    expectFailure([&] { c.client->request(hello(), 5); }, EngineClient::Failure::Case::closed,
                  "The audio engine is not running.");
    ASSERT_TRUE(eventually([&] { return c.callbacks.closes == 1; }));
    EXPECT_TRUE(c.client->isClosed());
    EXPECT_EQ(c.client->state(), stateAt(4));  // the last state seen stays
    c.client->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.callbacks.closes, 1);
    EXPECT_EQ(c.server->receive<EngineEnvelope>(), std::nullopt);
}

TEST(EngineClient, ConnectingWithoutAnEngineThrowsThePosixError) {
    TempFolder folder;
    const std::string missing = (folder.path() / "engine.sock").string();
    try {
        EngineClient client(missing, {}, {});
        ADD_FAILURE() << "connected to nothing";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    // A socket file whose engine is gone refuses the connection.
    { SocketListener gone(missing); }
    try {
        EngineClient client(missing, {}, {});
        ADD_FAILURE() << "connected to a dead engine";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::connection_refused);
    }
}

TEST(EngineClient, KnowsTheListeningProcess) {
    Connection c;
    EXPECT_EQ(c.client->peer(), (EngineClient::Peer{::getpid(), ::geteuid(), ::getegid()}));
}
