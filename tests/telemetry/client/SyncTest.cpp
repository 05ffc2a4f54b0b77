/*
 * Runs a whole client through its sync path and checks both sides of it: what the envelopes carry,
 * and what the answers change in the core. Some tests use the scripted transport, which hands out
 * queued answers in post order, so an answer must be queued before the flush that consumes it;
 * others talk HTTP to a local server. A client without a clock offset first posts an empty
 * envelope and sends data once the answer has supplied the offset, so a first flush makes two
 * posts. Several tests spend one flush on that before they count posts or frames.
 */
#include "ClientFixture.h"
#include "HttpTestServer.h"

#include "orvex/AtomicFile.h"
#include "orvex/ConsoleTracer.h"
#include "orvex/URLSessionTransport.h"

#include <mutex>
#include <thread>

using namespace Orvex;

namespace {

// Options for a client that talks to the local test server; periodic syncs effectively off.
OrvexOptions serverOptions(const std::string& url) {
    // The bootstrap test reads these positional values back: key as the request header, proj as
    // project, app as role, 1.2.3 as appVersion and test as environment. proj and app also appear
    // in the default name of the retained file.
    OrvexOptions o = OrvexOptions::with(true, url, "key", "proj", "app", "1.2.3", "test", "salt");
    o.syncIntervalMs = 600000;
    return o;
}

std::optional<std::int64_t> offsetOf(const std::shared_ptr<OrvexClient>& client) {
    return client->withCore<std::optional<std::int64_t>>([](OrvexCore& c) { return c.clockOffsetMs; }, std::nullopt);
}

}  // namespace

// The first request stays empty because frame times are shifted to server time, and the offset for
// that comes from its answer. The counter recorded meanwhile arrives as frame 1 in the second
// request.
TEST_F(ClientFixture, FreshClientBootstrapsWithAnEmptyEnvelopeThenSendsData) {
    HttpTestServer server;
    server.setHandler([](const HttpTestServer::Request&, std::size_t index) {
        // The first answer comes late enough for the test to record before the data pass.
        return HttpTestServer::Response{200, R"({"ok":true,"serverTime":1700000000500})",
                                        std::chrono::milliseconds(index == 0 ? 100 : 0)};
    });
    OrvexEnvironment env;
    env.platform = std::make_shared<TestPlatform>(folder.path());
    auto client = OrvexClient::create(serverOptions(server.url()), env);
    client->counter("feature.used", {{"feature", "vfx"}})->inc();
    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(10)));

    const auto requests = server.requests();
    EXPECT_EQ(requests[0].path, "/v1/sync");
    EXPECT_EQ(requests[0].headers.at("x-orvex-key"), "key");
    const JSONValue first = parsed(requests[0].text);
    EXPECT_EQ(frameCount(requests[0].text), 0u);
    EXPECT_EQ(*first.member("protocol"), JSONValue(1));
    EXPECT_EQ(*first.member("project"), JSONValue("proj"));
    EXPECT_EQ(*first.member("configVersion"), JSONValue(0));
    EXPECT_EQ(first.member("configContext"), nullptr);
    EXPECT_EQ(*first.member("sdk"), JSONValue(JSONValue::Object{{"name", JSONValue("orvex-client")}, {"version", JSONValue("0.1.0")}}));
    const JSONValue* clientInfo = first.member("client");
    ASSERT_TRUE(clientInfo);
    EXPECT_EQ(*clientInfo->member("instanceId"), JSONValue(client->instanceId));
    EXPECT_EQ(*clientInfo->member("sessionId"), JSONValue(client->sessionId));
    EXPECT_EQ(*clientInfo->member("role"), JSONValue("app"));
    EXPECT_EQ(*clientInfo->member("appVersion"), JSONValue("1.2.3"));
    EXPECT_EQ(*clientInfo->member("environment"), JSONValue("test"));
    EXPECT_EQ(*clientInfo->member("platform"), JSONValue("native"));
    EXPECT_EQ(*clientInfo->member("attributes"), JSONValue(JSONValue::Object{}));

    ASSERT_EQ(frameCount(requests[1].text), 1u);
    const JSONValue second = parsed(requests[1].text);
    const JSONValue& frame = second.member("frames")->asArray()->front();
    EXPECT_EQ(*frame.member("seq"), JSONValue(1));
    const auto& counters = *frame.member("metrics")->member("counters")->asArray();
    ASSERT_FALSE(counters.empty());
    // A counter row is name, tags and value. The client's internal counters come after the
    // recorded ones, so the test's counter is row 0.
    EXPECT_EQ(counters[0], JSONValue(JSONValue::Array{"feature.used", JSONValue::Object{{"feature", JSONValue("vfx")}}, 1}));
    finish(client->shutdown());
    // The default retained path came from the platform provider.
    EXPECT_EQ(client->settings().retainedPath, folder.path() + "/orvex-retained-proj-app.json");
}

// For the first client the post leaves at 400 and is answered at 600: midpoint 500, offset 1000 -
// 500 = 500. The second post has midpoint 700, and 1200 - 700 gives 500 again.
TEST_F(ClientFixture, ClockOffsetIsServerTimeMinusTheExchangeMidpoint) {
    // Every accepted response sets the offset again: the flush's second post (sent at 600,
    // answered at 800) is answered consistently.
    clock->setWall(400);
    // The hook runs inside post, after the send time was taken and before the answer returns, so
    // the advance acts as the round trip.
    transport->beforeAnswer = [this] { clock->advance(200); };
    transport->answer(200, R"({"ok":true,"serverTime":1000})");
    transport->answer(200, R"({"ok":true,"serverTime":1200})");
    auto client = scripted();
    finish(client->flush());
    EXPECT_EQ(offsetOf(client), 500);

    // Sent at 400, answered at 601: the midpoint 500.5 is truncated.
    auto odd = scripted();
    // The first client left the clock at 800, so it is set back. The second post then runs from
    // 601 to 802: 701.5 is cut to 701, and 1201 - 701 is 500; rounding up would give 499.
    clock->setWall(400);
    transport->beforeAnswer = [this] { clock->advance(201); };
    transport->answer(200, R"({"ok":true,"serverTime":1000})");
    transport->answer(200, R"({"ok":true,"serverTime":1201})");
    finish(odd->flush());
    EXPECT_EQ(offsetOf(odd), 500);
    EXPECT_EQ(transport->envelopes().size(), 4u);
}

TEST_F(ClientFixture, ResponsesThatAreNotOkApplyNothingButAcceptThePost) {
    auto client = scripted();
    finish(client->flush());  // learns the clock
    const auto offset = offsetOf(client);
    ASSERT_TRUE(offset);
    // The first body has a time and a configuration with a version, so the value of "ok" alone
    // keeps them out. The second shows that the number 1 does not count as true.
    const char* notOk[] = {
        R"({"ok":false,"serverTime":99,"configVersion":5,"config":{"values":{"k":1}}})",
        R"({"ok":1,"serverTime":99})",
        "[1,2]",
        "not json",
        "",
    };
    for (const char* answer : notOk) {
        client->counter("c")->inc();
        transport->answer(200, answer);
        finish(client->flush());
        EXPECT_EQ(offsetOf(client), offset) << answer;
        const auto metrics = core<InternalMetrics>(client, [](OrvexCore& c) { return c.internalMetrics; });
        EXPECT_EQ(metrics.framesFailed, 0) << answer;
        EXPECT_GE(metrics.framesSent, 1) << answer;
        EXPECT_EQ(metrics.configVersion, 0) << answer;
        EXPECT_EQ(client->config().get<std::int64_t>("k", 0), 0) << answer;
    }
    // "ok" true without a numeric server time fails the post.
    client->counter("c")->inc();
    // The status is 200 here as well, but the body claims success and lacks the number the clock
    // offset is computed from, so the frames count as failed.
    transport->answer(200, R"({"ok":true,"serverTime":"soon"})");
    finish(client->flush());
    EXPECT_GE(core<double>(client, [](OrvexCore& c) { return c.internalMetrics.framesFailed; }), 1);
}

TEST_F(ClientFixture, ConfigurationAndContextFollowAppliedResponses) {
    // The first flush posts twice. This answers the first post, and the second gets the
    // transport's default answer, which carries no configuration.
    transport->answer(200, R"({"ok":true,"serverTime":1000,"config":{"values":{"k":1}}})");  // no version: not applied
    auto client = scripted();
    finish(client->flush());
    EXPECT_EQ(client->config().get<std::int64_t>("k", 0), 0);
    EXPECT_TRUE(offsetOf(client));

    transport->answer(200, R"({"ok":true,"serverTime":1000,"configVersion":3,"configContext":"ctx-1",)"
                           R"("config":{"values":{"k":1},"experiments":[5]}})");
    finish(client->flush());
    EXPECT_EQ(client->config().get<std::int64_t>("k", 0), 1);
    // One more flush is needed because an envelope is built before its own answer arrives; version
    // 3 and ctx-1 first show in the next one.
    finish(client->flush());
    const JSONValue later = parsed(transport->envelopes().back());
    EXPECT_EQ(*later.member("configVersion"), JSONValue(3));
    EXPECT_EQ(*later.member("configContext"), JSONValue("ctx-1"));

    // An experiment without a goal metric refuses the whole configuration.
    transport->answer(200, R"({"ok":true,"serverTime":1000,"configVersion":4,"config":{"values":{"k":2},)"
                           R"("experiments":[{"id":"x","enabled":true}]}})");
    finish(client->flush());
    EXPECT_EQ(client->config().get<std::int64_t>("k", 0), 1);

    // An applied response without a context clears the one held.
    transport->answer(200, R"({"ok":true,"serverTime":1000,"configVersion":5,"config":{}})");
    finish(client->flush());
    finish(client->flush());
    const JSONValue cleared = parsed(transport->envelopes().back());
    EXPECT_EQ(cleared.member("configContext"), nullptr);
    EXPECT_EQ(*cleared.member("configVersion"), JSONValue(5));
    // Applying a configuration replaces the earlier values instead of merging with them, so k is
    // gone and the default 0 is returned.
    EXPECT_EQ(client->config().get<std::int64_t>("k", 0), 0);
}

TEST_F(ClientFixture, LargePendingFramesGoInSeveralEnvelopes) {
    auto client = scripted();
    finish(client->flush());
    const auto before = transport->envelopes().size();
    // The frames go straight into the queue because commitSnapshot refuses a batch whose numbers
    // do not follow the last one, and 100 would not.
    client->withCore([](OrvexCore& c) {
        for (int i = 0; i < 5; ++i) {
            Frame f;
            f.seq = 100 + i;
            f.wireBytes = 500'000;  // stands for a large frame; the envelope cut reads only this
            c.pendingFrames.push_back(f);
        }
    });
    finish(client->flush());
    const auto envelopes = transport->envelopes();
    ASSERT_EQ(envelopes.size(), before + 2);
    // Four frames make 2,000,000 bytes and still fit; a fifth would make 2,500,000, so it opens
    // the next envelope.
    EXPECT_EQ(frameCount(envelopes[before]), 4u);
    EXPECT_GE(frameCount(envelopes[before + 1]), 1u);  // the fifth, and the flush's own snapshot
}

TEST_F(ClientFixture, RetainedValuesSurviveFailuresUntilRefusedOrDelivered) {
    OrvexOptions o = options();
    o.retainedPath = folder.file("retained.json");
    auto client = scripted(o);
    const auto file = [&] { return AtomicFile::read(o.retainedPath.value()).value_or("<missing>"); };
    finish(client->flush());  // learns the clock, so each later flush is a single pass

    // Data envelope accepted, retained envelope answered with 500: the values are kept.
    client->retainedCounter("kept")->add(5);
    // The flush posts the data envelope first and the retained one second, so the order of these
    // two answers decides which one fails.
    transport->answer(200, R"({"ok":true,"serverTime":1000})");
    transport->answer(500, "busy");
    finish(client->flush());
    // After the failure the flight is empty and the 5 is back in pending, ready for the next
    // flush.
    EXPECT_EQ(file(), R"({"flight":null,"pending":{"counters":[["kept",null,5]],"distincts":[]},"version":1})");

    // Refused content (413) is dropped for good.
    transport->answer(200, R"({"ok":true,"serverTime":1000})");
    transport->answer(413, "too large");
    finish(client->flush());
    // The values leave the file although they were not delivered: unlike a 500, a 413 ends the
    // retries.
    EXPECT_EQ(file(), R"({"flight":null,"pending":{"counters":[],"distincts":[]},"version":1})");

    // A transport error keeps them; the next delivery clears them.
    client->retainedCounter("kept")->inc();
    transport->answer(200, R"({"ok":true,"serverTime":1000})");
    transport->answer(0, "");
    finish(client->flush());
    EXPECT_EQ(file(), R"({"flight":null,"pending":{"counters":[["kept",null,1]],"distincts":[]},"version":1})");
    const auto posts = transport->envelopes().size();
    finish(client->flush());
    EXPECT_EQ(transport->envelopes().size(), posts + 2);  // data, then the retained frame
    EXPECT_EQ(file(), R"({"flight":null,"pending":{"counters":[],"distincts":[]},"version":1})");
    const JSONValue retainedEnvelope = parsed(transport->envelopes().back());
    const auto& frame = retainedEnvelope.member("frames")->asArray()->front();
    EXPECT_EQ(*frame.member("metrics")->member("counters"), JSONValue(JSONValue::Array{JSONValue(JSONValue::Array{"kept", nullptr, 1})}));
}

// Ordinary frames get no second chance, in contrast to retained values: after a 500 they leave the
// queue and are counted in framesFailed.
TEST_F(ClientFixture, FailedPostsDropAndCountTheirFrames) {
    auto client = scripted();
    finish(client->flush());
    client->counter("c")->inc();
    transport->answer(500, "");  // the data envelope fails
    finish(client->flush());
    const auto metrics = core<InternalMetrics>(client, [](OrvexCore& c) { return c.internalMetrics; });
    EXPECT_GE(metrics.framesFailed, 1);
    EXPECT_TRUE(core<bool>(client, [](OrvexCore& c) { return c.pendingFrames.empty(); }));
}

TEST_F(ClientFixture, AServiceThatNeverAnswersTimesOut) {
    HttpTestServer server;
    server.setHandler([](const HttpTestServer::Request&, std::size_t) {
        return HttpTestServer::Response{200, "{}", std::chrono::milliseconds(20000)};
    });
    OrvexOptions o = serverOptions(server.url());
    o.httpTimeoutMs = 300;
    auto client = OrvexClient::create(o, std::make_shared<URLSessionTransport>(server.url(), "key", 300), environment());
    const auto began = std::chrono::steady_clock::now();
    finish(client->flush());
    // Five seconds is far below the 20 seconds the server holds its answer, so passing means the
    // timeout ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(core<double>(client, [](OrvexCore& c) { return c.internalMetrics.framesFailed; }), 1);
    EXPECT_FALSE(offsetOf(client));
}

TEST_F(ClientFixture, SyncsAreTraced) {
    // The tracer callback captures both variables by reference and may run on a client thread.
    // Declared before the client pointer, they are destroyed after it.
    std::mutex lock;
    std::vector<std::string> lines;
    OrvexOptions o = options();
    o.tracer = std::make_shared<ConsoleTracer>([&](const std::string& line) {
        std::lock_guard guard(lock);
        lines.push_back(line);
    });
    auto client = scripted(o);
    client->counter("c")->inc();
    finish(client->flush());
    // Declared after the client, so the lock is released before the client pointer goes; a line
    // traced during teardown can still take it.
    std::lock_guard guard(lock);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "orvex  measure    counter    c  inc 1");
    EXPECT_EQ(lines[1].rfind("orvex  sync       flush frames=0 gzip=", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("ms ok status=200 config=0"), std::string::npos) << lines[1];
    // The frame holds the counter and the byte counters of the first post; the manual clock
    // stands still, so no last_sync_ms gauge.
    EXPECT_EQ(lines[2].rfind("orvex  frame      seq=1  counters=3 gauges=3 histograms=0 events=0 logs=0", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("orvex  sync       flush frames=1 ", 0), 0u) << lines[3];
}

TEST_F(ClientFixture, SchedulerTicksUntilStopped) {
    HttpTestServer server;
    OrvexOptions o = serverOptions(server.url());
    o.aggregateIntervalMs = 20;
    o.syncIntervalMs = 60;
    // Equal bounds leave no spread in the sync interval, which keeps the timing below predictable.
    o.syncJitterMin = 1;
    o.syncJitterMax = 1;
    OrvexEnvironment env;
    env.platform = std::make_shared<TestPlatform>(folder.path());
    auto client = OrvexClient::create(o, env);
    client->counter("c")->inc();
    // The first sync can account for two requests, the empty one and the data, so a third shows
    // the periodic sync at work.
    ASSERT_TRUE(server.waitForRequests(3, std::chrono::seconds(10)));
    client->stop();
    // A post already in flight may still reach the server: wait until the count has held for
    // 200 ms (a loaded machine can take a while to hand the last one over).
    auto count = server.requests().size();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (auto held = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - held < std::chrono::milliseconds(200) && std::chrono::steady_clock::now() < giveUp;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (const auto now = server.requests().size(); now != count) {
            count = now;
            held = std::chrono::steady_clock::now();
        }
    }
    // 300 ms covers five sync intervals of 60 ms, so a scheduler that still ran would change the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests().size(), count);
}

TEST_F(ClientFixture, ReleasedClientEndsItsLoops) {
    HttpTestServer server;
    OrvexOptions o = serverOptions(server.url());
    o.aggregateIntervalMs = 10;
    o.syncIntervalMs = 30;
    OrvexEnvironment env;
    env.platform = std::make_shared<TestPlatform>(folder.path());
    // Watches the client without keeping it alive. Neither stop nor shutdown is called here;
    // dropping the shared pointer has to be enough.
    std::weak_ptr<OrvexClient> weak;
    {
        auto client = OrvexClient::create(o, env);
        weak = client;
        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    }
    // The loops hold the client weakly: once its own tasks end, it goes away.
    for (int i = 0; i < 200 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(weak.expired());
}
