/*
 * Exercises the collecting side of telemetry: the registry with its counters, gauges, histograms
 * and distinct-count sketches, then the event and log buffers and the timer token. Values go in
 * through the series objects the registry hands out, mark them dirty, and come out in a snapshot
 * that may reset them. A manual clock makes the time stamps exact. Much of the checking concerns
 * limits and bad input: what is refused, what is ignored without an error, and what throws.
 */
#include "TestSupport.h"

#include "orvex/Base64.h"
#include "orvex/EventBuffer.h"
#include "orvex/LogBuffer.h"
#include "orvex/MetricsRegistry.h"
#include "orvex/TimerToken.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

using namespace Orvex;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct RegistryFixture : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    int dropped = 0;
    // The limits are small enough to hit by hand: two series for a name, 8 dimensions, 64
    // characters in a value, and default histogram bounds 10 and 25. The clock and the drop count
    // are declared first so that they exist before the registry uses them and outlive it.
    MetricsRegistry registry{2, 8, 64, {10, 25}, [this] { ++dropped; }, "salt", clock};
};

}  // namespace

TEST_F(RegistryFixture, SeriesAreFoundByNameAndDimensionKey) {
    auto a = registry.counter("c");
    auto b = registry.counter("c", {});
    EXPECT_EQ(a, b);
    // Number 1 and text "1" share a key; the first request's dimensions stay.
    auto n = registry.counter("x", {{"x", 1}});
    auto t = registry.counter("x", {{"x", "1"}});
    EXPECT_EQ(n, t);
    // Had the second request replaced the dimensions, the stored value would now be the text "1".
    EXPECT_EQ(t->dims, (ValueMap{{"x", 1}}));
    EXPECT_EQ(errorOf([&] { registry.counter(""); }), "metric name must be a non-empty string");
    EXPECT_EQ(errorOf([&] { registry.gauge("g", {{"v", kNaN}}); }), "dimension v must be string, number, or boolean");
    // Invalid names and dimensions throw and do not count as drops; the drop callback is for
    // series refused by a limit.
    EXPECT_EQ(dropped, 0);
}

TEST_F(RegistryFixture, CardinalityRefusalIsRememberedAndReportedOnce) {
    ASSERT_TRUE(registry.counter("m", {{"k", "a"}}));
    ASSERT_TRUE(registry.counter("m", {{"k", "b"}}));
    EXPECT_EQ(registry.counter("m", {{"k", "c"}}), nullptr);
    EXPECT_EQ(dropped, 1);
    // The same refused series is asked for again. It still yields null, but the callback stays at
    // one call, so a busy call site does not inflate the count.
    EXPECT_EQ(registry.counter("m", {{"k", "c"}}), nullptr);
    EXPECT_EQ(dropped, 1);
    // Other kind letter: a gauge with the same name and dimensions is its own series.
    EXPECT_TRUE(registry.gauge("m", {{"k", "c"}}));
    // Existing series are still handed out.
    EXPECT_TRUE(registry.counter("m", {{"k", "a"}}));

    ValueMap nine;
    // Nine dimensions exceed the limit of 8, and the 65 characters below exceed 64. Both give null
    // and a drop instead of an exception.
    for (int i = 0; i < 9; ++i) nine.emplace("k" + std::to_string(i), i);
    EXPECT_EQ(registry.distinct("d", nine), nullptr);
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(registry.distinct("d", {{"k", std::string(65, 'x')}}), nullptr);
    EXPECT_EQ(dropped, 3);
}

TEST_F(RegistryFixture, HistogramBucketsAndExemplar) {
    auto h = registry.histogram("h", {}, std::vector<double>{10, 25});
    h->observe(5);
    h->observe(30, {{"route", "a"}});
    // 25 equals the second bound and is counted there, so upper bounds are inclusive. As it is
    // below the maximum of 30, it leaves the exemplar alone.
    h->observe(25);
    const HistogramBody body = h->body();
    EXPECT_EQ(body.count, 3);
    EXPECT_EQ(body.sum, 60);
    EXPECT_EQ(body.min, 5);
    EXPECT_EQ(body.max, 30);
    // Buckets are not cumulative, and 30 lies above the last bound, so it is in neither of them.
    // The number of such values is the count less the bucket sum: 3 - 2 = 1.
    EXPECT_EQ(body.buckets, (std::vector<std::pair<double, std::int64_t>>{{10, 1}, {25, 1}}));
    ASSERT_TRUE(body.exemplar);
    EXPECT_EQ(*body.exemplar, (HistogramExemplar{30, {{"route", "a"}}}));

    // A tie with the maximum replaces the exemplar, or clears it without attributes.
    h->observe(30, {{"route", "b"}});
    EXPECT_EQ(h->exemplar->attrs, (ValueMap{{"route", "b"}}));
    h->observe(30);
    EXPECT_FALSE(h->exemplar);
    h->observe(40, {{"bad", kNaN}});  // validation throws: swallowed, no exemplar
    EXPECT_FALSE(h->exemplar);
    // The value 40 itself is recorded although its attributes were rejected.
    EXPECT_EQ(h->max, 40);
    h->observe(kInf);
    h->observe(kNaN);
    // Six finite values were observed: 5, 30, 25, 30, 30 and 40. Infinity and NaN leave the count
    // as it was.
    EXPECT_EQ(h->count, 6);
}

TEST_F(RegistryFixture, HistogramBoundErrors) {
    // The name is empty too, yet the message is about the buckets, so the bounds are checked
    // before the name.
    EXPECT_EQ(errorOf([&] { registry.histogram("", {}, std::vector<double>{1, 1}); }),
              "histogram buckets must be strictly increasing finite numbers");
    EXPECT_EQ(errorOf([&] { registry.histogram("h", {}, std::vector<double>{}); }),
              "histogram buckets must be a non-empty array");
    registry.histogram("h", {}, std::vector<double>{1, 2});
    // Leaving out the bounds means asking for the defaults 10 and 25, which conflict with the
    // existing 1 and 2. Repeating the original bounds is accepted.
    EXPECT_EQ(errorOf([&] { registry.histogram("h"); }), "histogram h buckets cannot change for an existing series");
    EXPECT_EQ(errorOf([&] { registry.histogram("h", {}, std::vector<double>{1, 2}); }), "<no error>");
    auto d = registry.histogram("defaults");
    EXPECT_EQ(d->bounds, (std::vector<double>{10, 25}));
}

TEST_F(RegistryFixture, CountersAndGauges) {
    auto c = registry.counter("c");
    c->add(3);
    c->add(-3);
    // A counter counts as changed by its net value: 3 and -3 cancel, and there is nothing to send.
    EXPECT_FALSE(registry.isDirty());
    EXPECT_TRUE(registry.snapshot(false).counters.empty());
    c->add(kNaN);
    c->add(-kInf);
    // The non-finite amounts are ignored, while a negative one is accepted, so the total is -2.
    c->add(-2);
    EXPECT_EQ(registry.snapshot(false).counters, (std::vector<CounterSample>{{"c", {}, -2}}));

    auto g = registry.gauge("g", {{"k", "v"}});
    g->set(kNaN);
    EXPECT_FALSE(g->dirty);
    g->set(4);
    EXPECT_EQ(g->timestamp, 1000);
    registry.snapshot(true);
    clock->advance(500);
    g->set(4);  // the same value again is dirty again, with the new time stamp
    EXPECT_EQ(registry.snapshot(true).gauges, (std::vector<GaugeSample>{{"g", {{"k", "v"}}, 4, 1500}}));
}

TEST_F(RegistryFixture, SnapshotsWithAndWithoutReset) {
    registry.counter("c")->inc();
    registry.gauge("g")->set(1);
    registry.histogram("h")->observe(3);
    registry.distinct("d")->add("x");
    const MetricSnapshot first = registry.snapshot(false);
    EXPECT_EQ(registry.snapshot(false), first);
    EXPECT_EQ(first.counters.size() + first.gauges.size() + first.histograms.size() + first.distincts.size(), 4u);
    // A resetting snapshot returns the same data as the plain one and clears it afterwards, so the
    // next one is empty.
    EXPECT_EQ(registry.snapshot(true), first);
    EXPECT_FALSE(registry.isDirty());
    EXPECT_EQ(registry.snapshot(true), MetricSnapshot{});
    // The series survive and keep accumulating after a reset.
    auto h = registry.histogram("h");
    h->observe(100);
    const auto again = registry.snapshot(true);
    ASSERT_EQ(again.histograms.size(), 1u);
    EXPECT_EQ(again.histograms[0].body.count, 1);
    // A minimum of 100 shows that the reset also cleared the extremes; otherwise the 3 from before
    // would remain.
    EXPECT_EQ(again.histograms[0].body.min, 100);
}

TEST(HyperLogLog, RegistersBodyAndMerge) {
    HyperLogLog sketch("d", {}, "salt");
    sketch.add("");
    EXPECT_FALSE(sketch.dirty);
    sketch.add("alice");
    EXPECT_TRUE(sketch.dirty);
    const HllBody body = sketch.body();
    EXPECT_EQ(body.precision, 9);
    // Precision 9 means 2^9 = 512 registers of one byte. Base64 turns them into 171 groups of four
    // characters, 684 in all, and the two bytes in the last group leave exactly one padding sign.
    EXPECT_EQ(body.registers.size(), 684u);
    EXPECT_EQ(body.registers.back(), '=');
    EXPECT_NE(body.registers[body.registers.size() - 2], '=');

    // The register touched is the top nine bits of the salted hash.
    int raised = 0;
    for (auto r : sketch.registers) raised += r != 0;
    EXPECT_EQ(raised, 1);

    // Adding a value again raises nothing but still marks the sketch dirty.
    sketch.reset();
    sketch.add("alice");
    const auto registersAfterOne = sketch.registers;
    sketch.dirty = false;
    sketch.add("alice");
    EXPECT_TRUE(sketch.dirty);
    EXPECT_EQ(sketch.registers, registersAfterOne);

    HyperLogLog other("d", {}, "salt");
    // Merging 512 zero registers raises nothing and leaves the sketch clean, unlike adding a known
    // value, which marks it dirty.
    other.merge(HllBody{9, Base64::encode(std::vector<std::uint8_t>(512, 0).data(), 512)});
    EXPECT_FALSE(other.dirty);
    other.merge(sketch.body());
    EXPECT_TRUE(other.dirty);
    EXPECT_EQ(other.registers, sketch.registers);

    const std::vector<std::uint8_t> short511(511, 1);
    EXPECT_EQ(errorOf([&] { other.merge(HllBody{10, sketch.body().registers}); }), "distinct merge requires precision 9");
    EXPECT_EQ(errorOf([&] { other.merge(HllBody{9, Base64::encode(short511.data(), 511)}); }),
              "distinct merge requires 512 registers");
    // Text that cannot be decoded is reported with the same message as a wrong register count.
    EXPECT_EQ(errorOf([&] { other.merge(HllBody{9, "not base64!"}); }), "distinct merge requires 512 registers");
}

TEST(HyperLogLog, RanksCoverTheWholeRange) {
    // Many values fill registers with ranks between 1 and 56, never above.
    HyperLogLog sketch("d", {}, "s");
    for (int i = 0; i < 20000; ++i) sketch.add("v" + std::to_string(i));
    int filled = 0, highest = 0;
    for (auto r : sketch.registers) {
        filled += r != 0;
        highest = std::max<int>(highest, r);
    }
    EXPECT_EQ(filled, 512);
    EXPECT_GT(highest, 5);
    // Nine of the 64 hash bits pick the register, leaving 55. The rank is the number of leading
    // zeros in them plus one, so it cannot exceed 56, and 0 is left to mean an untouched register.
    EXPECT_LE(highest, 56);
}

TEST(Base64, RoundTripAndStrictness) {
    // Lengths 0 to 7 cover all three padding cases. The high bytes produce the 6-bit values 62 and
    // 63, which use the two characters of the alphabet that are not letters or digits.
    const std::vector<std::uint8_t> bytes = {0, 1, 2, 250, 251, 252, 253};
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        const std::string text = Base64::encode(bytes.data(), n);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(Base64::decode(text), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
    }
    EXPECT_EQ(Base64::encode(reinterpret_cast<const std::uint8_t*>("foobar"), 6), "Zm9vYmFy");
    EXPECT_EQ(Base64::encode(reinterpret_cast<const std::uint8_t*>("fo"), 2), "Zm8=");
    // In turn: length not a multiple of four, padding inside a group, padding first, padding
    // before the end, a line break, and a foreign character.
    for (const char* bad : {"Zm8", "Zm=8", "=Zm8", "Zm8=Zm8=", "Zm\n8", "Zm8*"})
        EXPECT_FALSE(Base64::decode(bad).has_value()) << bad;
}

TEST(Buffers, EventBufferDropsTheNewest) {
    auto clock = std::make_shared<ManualClock>(77);
    EventBuffer events(2, clock);
    EXPECT_TRUE(events.push("a"));
    EXPECT_TRUE(events.push("b", {{"k", JSONValue("v")}}));
    EXPECT_FALSE(events.push("c"));
    // The buffer is full at this point, yet the empty name still throws, so the name is checked
    // before the space.
    EXPECT_EQ(errorOf([&] { events.push(""); }), "event name must be a non-empty string");
    const auto taken = events.take();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1], (EventSample{77, "b", {{"k", JSONValue("v")}}}));
    EXPECT_TRUE(events.buffer.empty());
}

TEST(Buffers, FullLogBufferEvictsOnlyLessSevereLines) {
    auto clock = std::make_shared<ManualClock>(5);
    LogBuffer logs(3, clock);
    EXPECT_TRUE(logs.push(LogLevel::info, "i1"));
    EXPECT_TRUE(logs.push(LogLevel::info, "i2"));
    EXPECT_TRUE(logs.push(LogLevel::info, "i3"));
    // False means that a line was lost, not that this one was refused: the warning is stored and
    // "i1" is gone. Replacing in place also means that buffer order need not be time order.
    EXPECT_FALSE(logs.push(LogLevel::warn, "w"));  // overwrites the first info in place
    EXPECT_EQ(logs.buffer[0].message, "w");
    EXPECT_EQ(logs.buffer[1].message, "i2");
    EXPECT_FALSE(logs.push(LogLevel::debug, "d"));  // dropped
    EXPECT_FALSE(logs.push(LogLevel::info, "i4"));  // nothing below info: dropped
    std::vector<std::string> messages;
    for (const auto& l : logs.buffer) messages.push_back(l.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"w", "i2", "i3"}));
    // An error replaces the least severe entry (info before warn), the earliest among equals.
    EXPECT_FALSE(logs.push(LogLevel::error, "e"));
    EXPECT_EQ(logs.buffer[1].message, "e");
    EXPECT_EQ(errorOf([&] { logs.push(LogLevel::info, ""); }), "log message must be a non-empty string");
    EXPECT_EQ(logLevel(2), LogLevel::warn);
    EXPECT_EQ(logLevel(4), std::nullopt);
}

TEST(TimerToken, StopsAtMostOnceAcrossThreads) {
    std::atomic<int> calls{0};
    ValueMap seen;
    TimerToken token([&](const ValueMap& d) {
        ++calls;
        // The map has no lock. It is written only by the one callback that runs, and read after
        // all threads have been joined.
        seen = d;
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { token.stop({{"a", 1}}); });
    for (auto& t : threads) t.join();
    // This late call passes no dimensions; if it ran the callback, it would raise the count and
    // empty the map.
    token.stop();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen, (ValueMap{{"a", 1}}));

    // Destroying a token that was not stopped records nothing, so an abandoned timer leaves no
    // measurement.
    int never = 0;
    { TimerToken dropped([&](const ValueMap&) { ++never; }); }
    EXPECT_EQ(never, 0);
}
