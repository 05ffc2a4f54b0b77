#include "feed/FeedLink.h"
#include "FeedTestSupport.h"
#include "feed/Feed.h"
#include "config/AppConfig.h"
#include "service/FeedServer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using Status = FeedLink::Status;

const Status waiting{Status::Waiting{}};
const Status connected{Status::Connected{}};
Status unsupported(std::int64_t version) { return Status{Status::UnsupportedVersion{version}}; }

// A link on the test's main loop that records every status it reports.
struct Link {
    MainLoop& loop;
    std::vector<Status> reported;
    FeedLink link;

    Link(MainLoop& mainLoop, const std::string& path, double interval)
        : loop(mainLoop), link(path, interval, mainLoop.executor(), [this](const Status& s) { reported.push_back(s); }) {}

    bool reaches(const Status& status, double seconds) {
        return loop.runUntil([&] { return link.status() == status; }, seconds);
    }
};

// How long a case waits for a status that is due at once (an engine gone, an answer read): the
// wait ends as soon as it comes, so it allows a busy machine's seconds; a link that never
// reports it still fails.
constexpr double dueAtOnce = 10;

FeedState bareStateAt(double hostTime) {
    FeedState state;
    state.hostTime = hostTime;
    return state;
}

}  // namespace

TEST(FeedLink, WaitsWithoutAnEngineAndConnectsWithinAnIntervalOfItsStart) {
    TempFolder folder;
    const std::string path = (folder.path() / "feed.sock").string();
    // The reconnect interval, long beside a busy machine's delays: one interval stands apart
    // from two.
    const double interval = 2 * Fixtures::busyMachineSeconds;
    MainLoop loop;
    Link l(loop, path, interval);
    EXPECT_EQ(l.link.status(), waiting);
    EXPECT_EQ(l.link.client(), nullptr);
    EXPECT_EQ(l.link.socketPath(), path);
    loop.runFor(1.5 * interval);  // ticks without an engine change nothing
    EXPECT_EQ(l.link.status(), waiting);
    EXPECT_EQ(l.link.client(), nullptr);
    EXPECT_TRUE(l.reported.empty());

    auto engine = std::make_unique<FeedServer>(path, AppConfig::current().engine);
    engine->start();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(l.reaches(connected, 2 * interval));
    EXPECT_LE(secondsSince(started), interval + Fixtures::busyMachineSeconds);  // one tick, plus a busy machine's delays
    ASSERT_NE(l.link.client(), nullptr);
    EXPECT_EQ(l.reported, std::vector<Status>{connected});

    // What the engine publishes reaches the link's client.
    engine->publish(FeedShow{}, bareStateAt(5));
    ASSERT_TRUE(eventually([&] { return l.link.client()->state() == bareStateAt(5); }));

    // The engine stops: back to waiting, no client; a new engine is found again.
    engine.reset();
    ASSERT_TRUE(l.reaches(waiting, dueAtOnce));
    EXPECT_EQ(l.link.client(), nullptr);
    engine = std::make_unique<FeedServer>(path, AppConfig::current().engine);
    engine->start();
    ASSERT_TRUE(l.reaches(connected, interval + Fixtures::busyMachineSeconds));
    EXPECT_EQ(l.reported, (std::vector<Status>{connected, waiting, connected}));
    engine.reset();
    ASSERT_TRUE(l.reaches(waiting, dueAtOnce));
}

TEST(FeedLink, AnEngineOfAnotherVersionIsReportedOnceUntilACompatibleOneSpeaks) {
    TempFolder folder;
    const std::string path = (folder.path() / "feed.sock").string();
    // The engine greets with a later version at first, later it speaks ours and sends states.
    constexpr std::int64_t later = Feed::version + 1;
    std::atomic<std::int64_t> version{later};
    std::atomic<int> connections{0};
    std::atomic<bool> running{true};
    FakeFeed feed(path);
    std::thread engine([&] {
        std::vector<std::shared_ptr<MessageSocket>> open;
        while (running) {
            auto connection = feed.accept();
            if (!running) break;
            ++connections;
            try {
                connection->send(helloMessage(version));
                if (version == Feed::version) connection->send(FeedMessage{FeedMessage::State{bareStateAt(1)}});
            } catch (const std::exception&) {
                continue;  // the link already hung up on an earlier engine's version
            }
            open.push_back(connection);  // held open: only the reader ends a connection
        }
    });

    MainLoop loop;
    const double interval = 0.1;  // shorter than the visuals' own, to see several attempts
    {
        Link l(loop, path, interval);
        ASSERT_TRUE(l.reaches(unsupported(later), dueAtOnce));
        // More attempts against the same engine (however late a busy machine lets them come),
        // and what they brought handled.
        EXPECT_TRUE(loop.runUntil([&] { return connections.load() >= 3; }, 5));
        loop.runFor(3 * interval);
        EXPECT_EQ(l.link.status(), unsupported(later));
        EXPECT_EQ(l.reported, (std::vector<Status>{connected, unsupported(later)}));

        version = Feed::version;
        ASSERT_TRUE(l.reaches(connected, dueAtOnce));
        EXPECT_EQ(l.reported, (std::vector<Status>{connected, unsupported(later), connected}));
        EXPECT_EQ(l.link.client()->state(), bareStateAt(1));
    }
    running = false;
    MessageSocket::connect(path);  // wakes the fake engine's accept
    engine.join();
}
