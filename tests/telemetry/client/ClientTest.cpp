/*
 * Checks the client's public calls: disabled and misused clients, retained counters, timers,
 * identity, config, and how flush, stop and shutdown share or end syncs. Results are judged by
 * state read inside the core and by the envelopes the transport recorded. Tests that need a sync
 * in flight hold the transport before they start it and wait for the first post, then release the
 * hold or stop the client before they wait for the task.
 */
#include "ClientFixture.h"

#include "orvex/AtomicFile.h"
#include "orvex/LockedCounter.h"
#include "orvex/NoopCounter.h"
#include "orvex/NoopDistinct.h"
#include "orvex/NoopGauge.h"
#include "orvex/NoopHistogram.h"

#include <thread>

using namespace Orvex;

// Required keys such as `endpoint` stay unset here; the same options with `enabled` left at its
// default are rejected in CreationErrorsAreThrown.
TEST_F(ClientFixture, DisabledClientIsInertAndImmediate) {
    OrvexOptions off;
    off.enabled = false;
    auto client = OrvexClient::create(off, environment());
    EXPECT_FALSE(client->isEnabled());
    EXPECT_TRUE(std::dynamic_pointer_cast<NoopCounter>(client->counter("c")));
    EXPECT_TRUE(std::dynamic_pointer_cast<NoopGauge>(client->gauge("g")));
    EXPECT_TRUE(std::dynamic_pointer_cast<NoopHistogram>(client->histogram("h")));
    EXPECT_TRUE(std::dynamic_pointer_cast<NoopDistinct>(client->distinct("d")));
    EXPECT_TRUE(std::dynamic_pointer_cast<NoopCounter>(client->retainedCounter("r")));
    // These tasks must be done on return, so no `finish` comes before the checks.
    EXPECT_TRUE(client->flush().isDone());
    EXPECT_TRUE(client->suspend().isDone());
    EXPECT_TRUE(client->shutdown().isDone());
    // With no config received, the read gives back the caller's fallback, 7.
    EXPECT_EQ(client->config().get<std::int64_t>("k", 7), 7);
    client->timer("t")->stop();
    client->event("e");
    client->log().info("m");
    client->stop();
    EXPECT_EQ(client->instanceId.size(), 26u);
    EXPECT_NE(client->instanceId, client->sessionId);
    // A disabled client also builds from options whose other fields are invalid.
    off.maxFrameBytes = 1;
    EXPECT_NO_THROW(OrvexClient::create(off, environment()));
}

TEST_F(ClientFixture, CreationErrorsAreThrown) {
    OrvexOptions o = options();
    // The value 1 is acceptable, so the empty key alone causes the error.
    o.attributes = ValueMap{{"", 1}};
    EXPECT_EQ(errorOf([&] { scripted(o); }), "attributes keys must be non-empty strings");
    o.attributes = ValueMap{{"k", std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(errorOf([&] { scripted(o); }), "attributes values must be finite numbers");
    // Starts from fresh options, so that the infinite attribute cannot raise its own error in
    // place of the endpoint's.
    o = options();
    o.endpoint = "h/x";
    EXPECT_EQ(errorOf([&] { OrvexClient::create(o, environment()); }), "endpoint must be an absolute URL");
    // One message names all the missing keys, and the comparison pins their order too.
    EXPECT_EQ(errorOf([&] { OrvexClient::create(OrvexOptions{}, environment()); }),
              "createOrvex missing required keys: endpoint, projectKey, project, role, appVersion, environment, privacySalt");
}

// Misuse must not throw into the calling program: a bad name gives a handle that accepts calls and
// records nothing, and bad events or log lines are dropped.
TEST_F(ClientFixture, MisuseGivesSilentHandles) {
    auto client = scripted();
    auto bad = client->counter("");
    EXPECT_TRUE(std::dynamic_pointer_cast<NoopCounter>(bad));
    bad->inc();
    auto good = client->counter("c");
    EXPECT_TRUE(std::dynamic_pointer_cast<LockedCounter>(good));
    good->add(2);
    // The 2 comes from the one `add(2)`; the `inc` on the silent handle did not reach this
    // counter.
    EXPECT_EQ(core<double>(client, [](OrvexCore& c) { return c.metrics->counter("c")->value; }), 2);
    // A histogram whose buckets change is refused without an error reaching the caller.
    client->histogram("h", {}, std::vector<double>{1, 2})->observe(1);
    // The first call fixed the buckets at 1 and 2. Asking for the same name without buckets counts
    // as a change, so the handle is silent.
    EXPECT_TRUE(std::dynamic_pointer_cast<NoopHistogram>(client->histogram("h")));
    client->event("");
    client->log().warn("");
    // A name of spaces alone is refused like an empty one.
    client->retentionActivity("  ");
    client->conversion("u", "Bad Goal");
    client->experiment().goal("m");
    // The two buffer sizes are added, so an event or a log line queued by any call above makes the
    // sum non-zero.
    EXPECT_EQ(core<std::size_t>(client, [](OrvexCore& c) { return c.events.buffer.size() + c.logs.buffer.size(); }), 0u);
}

TEST_F(ClientFixture, RetainedHandlesNeedAPath) {
    // The options name no retained path, and the platform's default one does not step in: the
    // handle is silent.
    auto withoutPath = scripted();
    EXPECT_TRUE(std::dynamic_pointer_cast<NoopCounter>(withoutPath->retainedCounter("r")));

    OrvexOptions o = options();
    o.retainedPath = folder.file("retained.json");
    auto client = scripted(o);
    auto counter = client->retainedCounter("r");
    EXPECT_TRUE(std::dynamic_pointer_cast<LockedCounter>(counter));
    counter->add(3);
    client->stop();  // saves the dirty store
    // The whole text is compared, so the order of keys counts as well. The 3 added to `r` sits
    // under `pending`, and `flight` is null, as no flush was asked for before the stop.
    EXPECT_EQ(AtomicFile::read(folder.file("retained.json")),
              R"({"flight":null,"pending":{"counters":[["r",null,3]],"distincts":[]},"version":1})");
}

TEST_F(ClientFixture, TimerRecordsOnceWithMergedDimensions) {
    auto client = scripted();
    auto timer = client->timer("t", {{"a", 1}});
    // Time comes from the manual clock, so the recorded sum is exactly 25, however slowly the test
    // runs.
    clock->advance(25);
    // Dimensions given at the stop win over those from the start: `a` goes from 1 to 2 and `b` is
    // added.
    timer->stop({{"a", 2}, {"b", 3}});
    // Must be ignored. If it recorded, `a` = 9 would make a second series and the size check below
    // would fail.
    timer->stop({{"a", 9}});
    const auto body = core<std::optional<HistogramBody>>(client, [](OrvexCore& c) -> std::optional<HistogramBody> {
        const auto snapshot = c.metrics->snapshot(false);
        // An ASSERT macro needs a function that returns void, so the lambda returns nothing found
        // and the ASSERT after it ends the test.
        if (snapshot.histograms.size() != 1) return std::nullopt;
        EXPECT_EQ(snapshot.histograms[0].dims, (ValueMap{{"a", 2}, {"b", 3}}));
        return snapshot.histograms[0].body;
    });
    ASSERT_TRUE(body);
    EXPECT_EQ(body->count, 1);
    EXPECT_EQ(body->sum, 25);
}

TEST_F(ClientFixture, IdentifyAndAttributes) {
    auto client = scripted();
    client->identify(std::string("u1"));
    // An empty id is refused and leaves `u1` in place; `nullopt`, further down, clears the
    // subject.
    client->identify(std::string(""));
    EXPECT_EQ(core<std::optional<std::string>>(client, [](OrvexCore& c) { return c.subjectId; }), "u1");
    client->identify(std::nullopt);
    EXPECT_EQ(core<std::optional<std::string>>(client, [](OrvexCore& c) { return c.subjectId; }), std::nullopt);

    client->setAttributes({{"tier", "pro"}, {"seats", 3}});
    client->setAttributes({{"ok", 1}, {"", 2}});  // refused as a whole
    finish(client->flush());
    // One flush can post several envelopes, so the attributes are read from the latest.
    const JSONValue envelope = parsed(transport->envelopes().back());
    EXPECT_EQ(*envelope.member("client")->member("attributes"),
              JSONValue(JSONValue::Object{{"seats", JSONValue(3)}, {"tier", JSONValue("pro")}}));
    client->setAttributes({{"only", true}});  // replaces, does not merge
    finish(client->flush());
    EXPECT_EQ(*parsed(transport->envelopes().back()).member("client")->member("attributes"),
              JSONValue(JSONValue::Object{{"only", JSONValue(true)}}));
}

TEST_F(ClientFixture, ConfigValuesReadAsTheirTypeOnly) {
    // The answer is scripted before the flush, because the config values arrive in the response to
    // a sync.
    transport->answer(200, R"({"ok":true,"serverTime":1000,"configVersion":3,)"
                           R"("config":{"values":{"half":2.5,"text":"2","whole":2,"big":1e19,"flag":true}}})");
    auto client = scripted();
    finish(client->flush());
    auto config = client->config();
    // Nothing is rounded or converted: 2.5 is not whole and "2" is a string, so both integer reads
    // give the fallback 0, while the number 2 passes.
    EXPECT_EQ(config.get<std::int64_t>("half", 0), 0);
    EXPECT_EQ(config.get<std::int64_t>("text", 0), 0);
    EXPECT_EQ(config.get<std::int64_t>("whole", 0), 2);
    // 1e19 is whole but above the largest 64-bit signed value, about 9.22e18, so the fallback
    // comes back instead of an overflowed number.
    EXPECT_EQ(config.get<std::int64_t>("big", 0), 0);
    EXPECT_EQ(config.get<double>("half", 0), 2.5);
    EXPECT_EQ(config.get<std::string>("text", "x"), "2");
    EXPECT_EQ(config.get<bool>("flag", false), true);
    EXPECT_EQ(config.get<std::string>("missing", "x"), "x");
}

TEST_F(ClientFixture, FlushesDuringARunningSyncShareOneQueuedSync) {
    auto client = scripted();
    // The hold comes before the flush, so the first sync is still running when the next two are
    // asked for.
    transport->hold(true);
    const Task running = client->flush();
    ASSERT_TRUE(transport->waitForPosts(1));
    const Task second = client->flush();
    const Task third = client->flush();
    EXPECT_TRUE(second.sameAs(third));
    EXPECT_FALSE(second.sameAs(running));
    transport->hold(false);
    finish(running);
    finish(third);
    // The first flush posted an empty envelope, learnt the clock and sent its data; the queued
    // one ran once after it.
    const auto before = transport->envelopes().size();
    // The lower bound is the first flush's two posts; the upper one leaves room for two more from
    // the queued sync.
    EXPECT_TRUE(before >= 2u && before <= 4u) << before;
}

TEST_F(ClientFixture, StopEndsSendingAndIsIdempotent) {
    auto client = scripted();
    client->stop();
    client->stop();
    const Task flush = client->flush();
    // A flush after `stop` gives a task that is already done, so the empty envelope list can be
    // checked at once.
    EXPECT_TRUE(flush.isDone());
    EXPECT_TRUE(transport->envelopes().empty());
    client->counter("c")->inc();  // recording still works, nothing is sent
    EXPECT_EQ(core<double>(client, [](OrvexCore& c) { return c.metrics->counter("c")->value; }), 1);
}

TEST_F(ClientFixture, StopDuringAPostFailsItAndCountsIt) {
    auto client = scripted();
    transport->hold(true);
    const Task flush = client->flush();
    // Makes sure that `stop` meets a post in flight, not one that is still to come.
    ASSERT_TRUE(transport->waitForPosts(1));
    client->stop();
    // The hold is never released, so `stop` itself has to end the post; otherwise this wait fails
    // after ten seconds.
    finish(flush);
    EXPECT_GE(core<double>(client, [](OrvexCore& c) { return c.internalMetrics.framesFailed; }), 1);
    // No answer came back, so the client has not learnt the clock offset.
    EXPECT_FALSE(core<bool>(client, [](OrvexCore& c) { return c.clockOffsetMs.has_value(); }));
}

TEST_F(ClientFixture, ConcurrentShutdownsShareOneFinalSync) {
    auto client = scripted();
    transport->hold(true);
    Task a, b;
    // Either thread may come first, and both must get the same task. The joins put the writes to
    // `a` and `b` before the reads below.
    std::thread t1([&] { a = client->shutdown(); });
    std::thread t2([&] { b = client->shutdown(); });
    t1.join();
    t2.join();
    EXPECT_TRUE(a.sameAs(b));
    ASSERT_TRUE(transport->waitForPosts(1));
    transport->hold(false);
    finish(a);
    // One flush run: an empty envelope, then (the clock now known) the data.
    EXPECT_LE(transport->envelopes().size(), 2u);
    // After the shutdown a flush has nothing left to run and its task is done at once.
    EXPECT_TRUE(client->flush().isDone());
}
