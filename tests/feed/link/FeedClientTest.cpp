#include "FeedTestSupport.h"
#include "feed/Feed.h"
#include "feed/FeedClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

namespace {

ShowTimeline showOf(std::int64_t bars) {
    std::vector<ShowTrack> tracks;
    tracks.emplace_back(Uuid{}, "One", std::nullopt, "8A", 5, 0, bars, 0, std::vector<ShowSection>{},
                        std::vector<float>(static_cast<std::size_t>(bars), 1.0f));
    return ShowTimeline(128, bars, std::move(tracks));
}

FeedState stateAt(double hostTime) {
    FeedState state;
    state.isSounding = true;
    state.currentTime = 12.5;
    state.hostTime = hostTime;
    return state;
}

// Records every call of a client's onClose.
struct Closes {
    std::mutex mutex;
    std::vector<std::optional<FeedClient::Failure>> calls;

    FeedClient::CloseHandler handler() {
        return [this](const std::optional<FeedClient::Failure>& failure) {
            std::lock_guard lock(mutex);
            calls.push_back(failure);
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

// A client connected to a feed that the test speaks.
struct Connection {
    TempFolder folder;
    std::string path = (folder.path() / "feed.sock").string();
    FakeFeed feed{path};
    Closes closes;
    FeedClient client{path, closes.handler()};
    std::shared_ptr<MessageSocket> engine = feed.accept();

    ~Connection() {
        client.close();
        eventually([&] { return closes.count() > 0; });
    }

    // Waits for the connection's end and checks it was reported once, with `failure`.
    void expectEnd(const std::optional<FeedClient::Failure>& failure) {
        ASSERT_TRUE(eventually([&] { return client.isClosed(); }));
        ASSERT_TRUE(eventually([&] { return closes.count() > 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(closes.mutex);
        ASSERT_EQ(closes.calls.size(), 1u);
        EXPECT_EQ(closes.calls[0], failure);
    }
};

}  // namespace

TEST(FeedClient, KeepsTheLatestShowAndState) {
    Connection c;
    EXPECT_FALSE(c.client.show());
    EXPECT_EQ(c.client.state(), std::nullopt);

    c.engine->send(helloMessage(Feed::version));
    c.engine->send(FeedMessage{FeedMessage::Show{std::nullopt}});
    c.engine->send(FeedMessage{FeedMessage::State{stateAt(1)}});
    ASSERT_TRUE(eventually([&] { return c.client.state() == stateAt(1); }));
    EXPECT_FALSE(c.client.show());  // a show without payload leaves it absent

    const ShowTimeline show = showOf(8);
    c.engine->send(FeedMessage{FeedMessage::Show{show}});
    c.engine->send(FeedMessage{FeedMessage::State{stateAt(2)}});
    ASSERT_TRUE(eventually([&] { return c.client.state() == stateAt(2); }));
    ASSERT_TRUE(c.client.show());
    EXPECT_EQ(*c.client.show(), show);

    // A change applies to the show held; the show read before stays as it was.
    const std::shared_ptr<const ShowTimeline> before = c.client.show();
    ShowTimeline retitled = show;
    retitled.tracks[0].title = "Two";
    retitled.totalBars = 9;
    c.engine->send(FeedMessage{FeedMessage::ShowChange{ShowChange::between(show, retitled)}});
    c.engine->send(FeedMessage{FeedMessage::State{stateAt(3)}});
    ASSERT_TRUE(eventually([&] { return c.client.state() == stateAt(3); }));
    ASSERT_TRUE(c.client.show());
    EXPECT_EQ(*c.client.show(), retitled);
    EXPECT_EQ(*before, show);

    // Empty payloads clear what was held: the engine dropped its set and its main player.
    c.engine->send(FeedMessage{FeedMessage::Show{std::nullopt}});
    c.engine->send(FeedMessage{FeedMessage::State{std::nullopt}});
    ASSERT_TRUE(eventually([&] { return !c.client.state(); }));
    EXPECT_FALSE(c.client.show());
    EXPECT_FALSE(c.client.isClosed());
    EXPECT_EQ(c.closes.count(), 0u);
}

TEST(FeedClient, AnotherFeedVersionEndsTheConnectionWithItsNumber) {
    Connection c;
    c.engine->send(FeedMessage{FeedMessage::State{stateAt(1)}});  // hello need not come first
    c.engine->send(helloMessage(1));
    c.expectEnd(FeedClient::Failure(FeedClient::Failure::Case::unsupportedVersion, 1));
    EXPECT_EQ(c.client.state(), stateAt(1));  // what came before stays readable
    EXPECT_EQ(c.engine->receive<FeedMessage>(), std::nullopt);  // the client shut its end
}

TEST(FeedClient, EveryOtherEndIsAnOrdinaryEndReportedOnce) {
    const std::vector<std::pair<const char*, std::function<void(Connection&)>>> endings = {
        {"engine closes its end", [](Connection& c) { c.engine->shutDown(); }},
        {"engine goes away mid-frame", [](Connection& c) {
             c.engine->sendBytes(bytesOf(std::string("\0\0\0\x20{\"sta", 9)));
             c.engine.reset();
         }},
        {"client closes", [](Connection& c) { c.client.close(); }},
        {"frame over the limit", [](Connection& c) { c.engine->sendBytes(bytesOf(std::string("\x04\0\0\x01", 4))); }},
        {"frame of length 0", [](Connection& c) { c.engine->sendBody(""); }},
        {"JSON that is no feed message", [](Connection& c) { c.engine->sendBody(R"({"volume":{"_0":1}})"); }},
        {"not JSON", [](Connection& c) { c.engine->sendBody("hello"); }},
        // A change is made from the show the engine sent: one that does not fit is a broken
        // stream, which a new connection starts over with the whole show.
        {"a change without a show", [](Connection& c) {
             c.engine->send(FeedMessage{FeedMessage::ShowChange{ShowChange::between(showOf(4), showOf(5))}});
         }},
        {"a change that does not fit the show", [](Connection& c) {
             c.engine->send(FeedMessage{FeedMessage::Show{showOf(4)}});
             ShowChange change = ShowChange::between(showOf(4), showOf(5));
             change.tracks.removed = 3;
             c.engine->send(FeedMessage{FeedMessage::ShowChange{change}});
         }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        Connection c;
        c.engine->send(FeedMessage{FeedMessage::State{stateAt(3)}});
        ASSERT_TRUE(eventually([&] { return c.client.state().has_value(); }));
        end(c);
        c.expectEnd(std::nullopt);
        EXPECT_EQ(c.client.state(), stateAt(3));
    }
}

TEST(FeedClient, ConnectingWithoutAFeedSocketThrowsThePosixError) {
    TempFolder folder;
    Closes closes;
    try {
        FeedClient client((folder.path() / "feed.sock").string(), closes.handler());
        ADD_FAILURE() << "connected to nothing";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_EQ(closes.count(), 0u);  // only a client that was made reports its end
}
