#include "FakeEngine.h"
#include "feed/Feed.h"
#include "feed/FeedMessage.h"
#include "feed/HostTime.h"
#include "service/FeedServer.h"
#include "feed/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// A show of one track over `bars` bars; its JSON grows with the bars (one kick value each).
ShowTimeline showOf(std::int64_t bars) {
    std::vector<ShowTrack> tracks;
    tracks.emplace_back(Uuid{}, "One", std::nullopt, "8A", 5, 0, bars, 0, std::vector<ShowSection>{},
                        std::vector<float>(static_cast<std::size_t>(bars), 0.5f));
    return ShowTimeline(124, bars, std::move(tracks));
}

FeedState feedStateAt(double hostTime) {
    FeedState state;
    state.isSounding = true;
    state.hostTime = hostTime;
    return state;
}

// The show at `revision`, with the changes that led to it (each with the revision it made).
FeedShow feedShow(const std::optional<ShowTimeline>& show, std::int64_t revision,
                  const std::vector<std::pair<std::int64_t, ShowChange>>& changes = {}) {
    FeedShow made{show ? std::make_shared<const ShowTimeline>(*show) : nullptr, revision, {}};
    for (const auto& [reached, change] : changes) made.changes.emplace_back(reached, std::make_shared<const ShowChange>(change));
    return made;
}

FeedMessage feedHello() { return {FeedMessage::Hello{Feed::version}}; }
FeedMessage changeMessage(const ShowChange& change) { return {FeedMessage::ShowChange{change}}; }
FeedMessage showMessage(std::optional<ShowTimeline> show) { return {FeedMessage::Show{std::move(show)}}; }
FeedMessage stateMessage(std::optional<FeedState> state) { return {FeedMessage::State{std::move(state)}}; }

bool sameMessage(const FeedMessage& a, const FeedMessage& b) { return Json(a) == Json(b); }

// One reader of the feed, as the visuals would connect.
struct Reader {
    std::shared_ptr<MessageSocket> socket;

    explicit Reader(const std::string& path) : socket(MessageSocket::connect(path)) { limitReads(*socket, 3); }

    FeedMessage next() {
        std::optional<FeedMessage> message = socket->receive<FeedMessage>();
        if (!message) throw std::runtime_error("the feed ended");
        return *message;
    }

    // Waits up to `seconds` for the server to hang up, then reads what it sent up to the end of
    // the stream; false when it did not hang up, or a read failed. After the hang-up nothing
    // more can come, so the reading ends however long a loaded machine takes to decode what
    // was left (where a bound on the whole reading would fail).
    bool ends(double seconds = Fixtures::busyMachineSeconds);
};

// Whether the peer has ended the connection, waiting for that up to `seconds`, without reading
// what it sent before.
bool hungUp(const MessageSocket& socket, double seconds = 0) {
    pollfd entry{socket.descriptor(), POLLRDHUP, 0};
    return ::poll(&entry, 1, int(seconds * 1000)) == 1 && (entry.revents & (POLLRDHUP | POLLHUP)) != 0;
}

bool Reader::ends(double seconds) {
    if (!hungUp(*socket, seconds)) return false;
    try {
        while (socket->receive<FeedMessage>()) {
        }
        return true;
    } catch (const std::system_error&) {
        return false;  // a read failed
    }
}

struct Server {
    TempFolder folder;
    std::string path = (folder.path() / "feed.sock").string();
    AppConfig::Engine config;
    FeedServer server;

    explicit Server(const AppConfig::Engine& engine = AppConfig::current().engine) : config(engine), server(path, config) {
        server.start();
    }
};

void expectMessage(Reader& reader, const FeedMessage& expected) {
    const FeedMessage got = reader.next();
    EXPECT_TRUE(sameMessage(got, expected)) << Json(got).dump() << " instead of " << Json(expected).dump();
}

}  // namespace

TEST(FeedServer, GreetsEachNewReaderWithHelloShowAndStateInOnePass) {
    Server s;
    const ShowTimeline show = showOf(64);
    s.server.publish(feedShow(show, 1), feedStateAt(1));

    Reader first(s.path);
    const auto connected = Clock::now();
    expectMessage(first, feedHello());
    expectMessage(first, showMessage(show));
    expectMessage(first, stateMessage(feedStateAt(1)));
    // One pass is 0.02 s; the bound leaves room for a busy machine and still tells a greeting
    // from one that waits for the next publish.
    EXPECT_LT(secondsSince(connected), Fixtures::busyMachineSeconds);

    s.server.publish(feedShow(show, 1), feedStateAt(2));
    Reader second(s.path);
    expectMessage(second, feedHello());
    expectMessage(second, showMessage(show));
    FeedMessage state = second.next();
    ASSERT_TRUE(std::holds_alternative<FeedMessage::State>(state.value));

    // The first reader meanwhile gets states only.
    for (int pass = 0; pass < 10; ++pass)
        EXPECT_TRUE(std::holds_alternative<FeedMessage::State>(first.next().value));
}

TEST(FeedServer, SendsTheShowAgainOnlyWhenItChanged) {
    Server s;
    const ShowTimeline show = showOf(32);
    s.server.publish(feedShow(show, 1), feedStateAt(1));
    Reader reader(s.path);
    expectMessage(reader, feedHello());
    expectMessage(reader, showMessage(show));

    // The show of the same revision published again and again is never re-sent.
    for (int i = 0; i < 5; ++i) {
        s.server.publish(feedShow(show, 1), feedStateAt(2 + i));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A cleared show goes out once as a show without payload, then states again; a new show
    // goes out once too.
    s.server.publish(feedShow(std::nullopt, 2), feedStateAt(10));
    std::vector<FeedMessage> received;
    auto readUntilState = [&](double hostTime) {
        for (;;) {
            FeedMessage message = reader.next();
            const auto* state = std::get_if<FeedMessage::State>(&message.value);
            received.push_back(message);
            if (state && state->state && state->state->hostTime == hostTime) return;
        }
    };
    readUntilState(10);
    for (int i = 0; i < 3; ++i) s.server.publish(feedShow(std::nullopt, 2), feedStateAt(11));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const ShowTimeline other = showOf(16);
    s.server.publish(feedShow(other, 3), feedStateAt(12));
    readUntilState(12);

    std::vector<FeedMessage> shows;
    for (const FeedMessage& message : received)
        if (std::holds_alternative<FeedMessage::Show>(message.value)) shows.push_back(message);
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_TRUE(sameMessage(shows[0], showMessage(std::nullopt)));
    EXPECT_TRUE(sameMessage(shows[1], showMessage(other)));
}

// A reader that holds the show a kept change was made from gets the changes, in order; one
// further behind than the changes kept, and a new reader, get the whole show.
TEST(FeedServer, SendsWhatChangedToReadersThatHoldTheShowItChanged) {
    Server s;
    const ShowTimeline first = showOf(8);
    ShowTimeline second = first, third = first, fourth = first;
    second.tracks[0].title = "Two";
    third.tracks[0].title = "Three";
    fourth.tracks[0].title = "Four";
    const ShowChange toSecond = ShowChange::between(first, second), toThird = ShowChange::between(second, third),
                     toFourth = ShowChange::between(third, fourth);
    // What the reader gets besides states until the state of `hostTime` comes.
    const auto showsUntil = [](Reader& reader, double hostTime) {
        std::vector<Json> shows;
        for (;;) {
            FeedMessage message = reader.next();
            const auto* state = std::get_if<FeedMessage::State>(&message.value);
            if (!state) shows.push_back(Json(message));
            else if (state->state && state->state->hostTime == hostTime) return shows;
        }
    };
    s.server.publish(feedShow(first, 1), feedStateAt(1));
    Reader reader(s.path);
    EXPECT_EQ(showsUntil(reader, 1), (std::vector<Json>{Json(feedHello()), Json(showMessage(first))}));

    s.server.publish(feedShow(second, 2, {{2, toSecond}}), feedStateAt(2));
    EXPECT_EQ(showsUntil(reader, 2), std::vector<Json>{Json(changeMessage(toSecond))});
    s.server.publish(feedShow(fourth, 4, {{2, toSecond}, {3, toThird}, {4, toFourth}}), feedStateAt(3));
    EXPECT_EQ(showsUntil(reader, 3), (std::vector<Json>{Json(changeMessage(toThird)), Json(changeMessage(toFourth))}));

    // Revision 5 was never kept: the reader at 4 gets the whole show of 6.
    s.server.publish(feedShow(second, 6, {{6, ShowChange::between(first, second)}}), feedStateAt(4));
    EXPECT_EQ(showsUntil(reader, 4), std::vector<Json>{Json(showMessage(second))});

    Reader late(s.path);
    expectMessage(late, feedHello());
    expectMessage(late, showMessage(second));
}

TEST(FeedServer, BeforeAnythingIsPublishedReadersGetEmptyShowAndState) {
    Server s;
    Reader reader(s.path);
    expectMessage(reader, feedHello());
    expectMessage(reader, showMessage(std::nullopt));
    expectMessage(reader, stateMessage(std::nullopt));
    expectMessage(reader, stateMessage(std::nullopt));
}

TEST(FeedServer, DropsAReaderThatStopsReadingWithoutHoldingUpTheOthers) {
    // A send time-out long beside a busy machine's delays: the one time-out the stalled reader
    // may hold a pass up stands apart from two or more.
    AppConfig::Engine config = AppConfig::current().engine;
    config.feedSendTimeout = 3;
    Server s(config);
    const double timeout = config.feedSendTimeout;

    // The stalled reader never reads; the shows below fill its socket's buffer.
    Reader stalled(s.path);
    Reader healthy(s.path);
    limitReads(*healthy.socket, 3 * timeout);  // a gap is measured, however long

    // Ten different shows of about 100 kB each, more than a socket buffers, then states only
    // (which fill the rest of the buffer, however slowly a loaded machine runs the passes).
    std::atomic<bool> publishing{true};
    std::thread publisher([&] {
        for (std::int64_t show = 0; publishing; ++show) {
            if (show < 10) s.server.publish(feedShow(showOf(20'000 + show), show + 1), feedStateAt(HostTime::now()));
            else s.server.publish(feedShow(showOf(20'009), 10), feedStateAt(HostTime::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    // The healthy reader keeps receiving until the server has hung up on the stalled one (seen
    // without reading from it) and one more time-out has passed; the longest gap between two
    // of its messages is one blocked send of the stalled reader plus a pass.
    const auto start = Clock::now();
    double longestGap = 0;
    std::optional<Clock::time_point> dropped;
    auto last = Clock::now();
    while (secondsSince(start) < 30 && !(dropped && secondsSince(*dropped) > timeout)) {
        healthy.next();
        longestGap = std::max(longestGap, secondsSince(last));
        last = Clock::now();
        if (!dropped && hungUp(*stalled.socket)) dropped = Clock::now();
    }
    ASSERT_TRUE(dropped) << "the stalled reader was never dropped";
    publishing = false;
    publisher.join();
    // The stalled reader was shut down: draining what it was sent reaches the end.
    EXPECT_TRUE(stalled.ends());
    EXPECT_GE(longestGap, timeout * 0.8);  // the stalled send did hold one pass up…
    // …but only for one send time-out (plus a pass and a busy machine's delays), not for one
    // time-out per partial write of a large frame.
    EXPECT_LT(longestGap, timeout + Fixtures::busyMachineSeconds);
    // The healthy reader is still served.
    EXPECT_NO_THROW(healthy.next());
}

TEST(FeedServer, StopShutsReadersDownAndEndsAccepting) {
    TempFolder folder;
    const std::string path = (folder.path() / "feed.sock").string();
    auto server = std::make_unique<FeedServer>(path, AppConfig::current().engine);
    server->start();
    Reader reader(path);
    expectMessage(reader, feedHello());

    server->stop();
    server->stop();  // harmless
    EXPECT_TRUE(reader.ends());
    // Nobody is served any more: a late connection is refused, or never greeted.
    std::shared_ptr<MessageSocket> late;
    try {
        late = MessageSocket::connect(path);
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::connection_refused);
    }
    if (late) {
        limitReads(*late, 0.2);
        bool greeted = false;
        try {
            greeted = late->receive<FeedMessage>().has_value();
        } catch (const std::system_error&) {
        }
        EXPECT_FALSE(greeted);
    }
    // Both threads have ended, so destruction returns at once.
    const auto start = Clock::now();
    server.reset();
    EXPECT_LT(secondsSince(start), Fixtures::busyMachineSeconds);
}

TEST(FeedServer, AServerThatWasNeverStartedOrStoppedGoesAwayQuietly) {
    TempFolder folder;
    const std::string path = (folder.path() / "feed.sock").string();
    { FeedServer idle(path, AppConfig::current().engine); }
    {
        FeedServer running(path, AppConfig::current().engine);
        running.start();
        Reader reader(path);
        expectMessage(reader, feedHello());
    }  // destroyed while a reader is connected
}

TEST(FeedServer, CreationFailsWithTheSocketError) {
    TempFolder folder;
    const std::vector<std::pair<std::string, std::errc>> cases = {
        {(folder.path() / "missing" / "feed.sock").string(), std::errc::no_such_file_or_directory},
        {"/" + std::string(120, 'x'), std::errc::filename_too_long},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        try {
            FeedServer server(path, AppConfig::current().engine);
            ADD_FAILURE() << "listening on a path that cannot be used";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), expected);
        }
    }
}
