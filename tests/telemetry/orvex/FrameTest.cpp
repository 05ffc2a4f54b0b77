/*
 * Pins down the exact JSON text of telemetry frames and the way a large frame is split into
 * smaller ones. Exact text matters because the splitter records a byte size for its frames, and
 * the tests compare that number with the length of a real encoding. The JSON tests come first,
 * since frame sizes rest on number, string and key formatting. The splitting tests then cover row
 * limits, byte limits, rows too large for any frame and sequence numbering, and the last test
 * covers adding internal metrics and moving time stamps.
 */
#include "TestSupport.h"

#include "orvex/FrameBuilder.h"
#include "orvex/JSON.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>

using namespace Orvex;

namespace {

// The smallest useful frame: one counter without dimensions and a known time span. Tests copy it
// and add rows, so its sequence number 1 and its range from 1000 to 2000 reappear in their
// expectations.
Frame counterFrame() {
    Frame frame;
    frame.seq = 1;
    frame.from = 1000;
    frame.to = 2000;
    frame.counters.push_back({"a", {}, 2});
    return frame;
}

// Measures the size from a full encoding of the frame, which makes it the yardstick for sizes the
// builder arrives at.
std::int64_t encodedLength(const Frame& frame) { return static_cast<std::int64_t>(JSON::byteCount(frame.wire())); }

}  // namespace

TEST(JSON, NumbersAsTheWireWritesThem) {
    struct Case { double x; const char* text; };
    // Integral values in the signed 64-bit range print as plain digits, so 9.1e18 is written out
    // while 1e19, above the limit of about 9.22e18, keeps its exponent. Negative zero loses its
    // sign, and NaN becomes null because JSON has no such number.
    const Case cases[] = {
        {3.0, "3"},        {-0.0, "0"},        {0.1, "0.1"},     {0.5, "0.5"},   {1.25, "1.25"},
        {-7, "-7"},        {1e-05, "1e-05"},   {1e20, "1e+20"},  {1e19, "1e+19"}, {9.1e18, "9100000000000000000"},
        {123456.789, "123456.789"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(JSON::number(c.x), c.text) << c.x;
    // Anything not integral reads back as the same double.
    for (double x : {0.1 + 0.2, 1.0 / 3.0, 2.5e-300, 6.02214076e23}) {
        const std::string text = JSON::number(x);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, x) << x;
    }
}

TEST(JSON, StringsEscapesAndKeyOrder) {
    std::string out;
    // The literal is split after \x01 because d is also a hex digit: unsplit, the compiler would
    // read \x01d as one character. Slash, 0x7F and the two bytes of é pass through unescaped.
    JSON::writeString("a\tb\"c\x01" "d\xC3\xA9/\x7F\\\n", out);
    EXPECT_EQ(out, "\"a\\tb\\\"c\\u0001d\xC3\xA9/\x7F\\\\\\n\"");
    // Keys sort by byte value, so capital B (0x42) precedes a (0x61), and é, starting with 0xC3,
    // comes last. A fixed order is what makes comparison with literal text possible.
    const JSONValue object = JSONValue::Object{{"b", 1}, {"a", 2}, {"B", 3}, {"\xC3\xA9", 4}};
    EXPECT_EQ(JSON::encode(object), "{\"B\":3,\"a\":2,\"b\":1,\"\xC3\xA9\":4}");
    EXPECT_EQ(JSON::encode(JSONValue::Array{true, nullptr, "x", JSONValue::Array{}, JSONValue::Object{}}),
              R"([true,null,"x",[],{}])");
    // Ill-formed UTF-8 cannot reach the wire as such.
    out.clear();
    // A lone 0xFF byte is not valid UTF-8 and is replaced by U+FFFD, which takes three bytes.
    // Input and output lengths can therefore differ.
    JSON::writeString("\xFF", out);
    EXPECT_EQ(out, "\"\xEF\xBF\xBD\"");
    // Two bytes for é plus the two quotes: the count is in encoded bytes, not characters.
    EXPECT_EQ(JSON::byteCount("\xC3\xA9"), 4u);
}

TEST(JSON, ParseAndConvert) {
    EXPECT_EQ(JSON::parse(R"({"a":[1,2.5,"x",true,null],"b":{}})"),
              JSONValue(JSONValue::Object{{"a", JSONValue::Array{1, 2.5, "x", true, nullptr}}, {"b", JSONValue::Object{}}}));
    EXPECT_EQ(JSON::parse("7"), JSONValue(7));
    EXPECT_FALSE(JSON::parse("{").has_value());
    EXPECT_FALSE(JSON::parse("").has_value());
    // The brackets are balanced, so only the nesting depth can be the reason for refusal.
    EXPECT_FALSE(JSON::parse(std::string(100000, '[') + std::string(100000, ']')).has_value());
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes in the strings. Built from plain literals, they
    // would end at the first zero, and the first two cases would parse as valid JSON.
    for (const std::string& cut : {"{\"a\":1}\0{\"b\":2}"s, "7\0"s, "\0"s, "{\"a\":1}x"s})
        EXPECT_FALSE(JSON::parse(cut).has_value()) << "nothing after the value is dropped unseen";
    const JSONValue v = *JSON::parse(R"({"k":1})");
    ASSERT_TRUE(v.member("k"));
    EXPECT_EQ(v.member("missing"), nullptr);
    EXPECT_EQ(JSONValue(3).member("k"), nullptr);
}

TEST(Frame, GoldenWireForms) {
    // Empty dimensions are written as null, and empty lists stay as [] except "distincts", which
    // is missing altogether when it has no rows. The size arithmetic for the first distinct row
    // depends on that.
    EXPECT_EQ(JSON::encode(counterFrame().wire()),
              R"({"events":[],"from":1000,"logs":[],"metrics":{"counters":[["a",null,2]],"gauges":[],"histograms":[]},"seq":1,"to":2000})");

    Frame full;
    full.seq = 2;
    full.gauges.push_back({"g", {{"k", true}}, 1.5, 10});
    // The bucket with count 0 is still written, as [10,0], so a reader gets all the bounds.
    HistogramBody body{2, 7, 3, 4, {{5, 2}, {10, 0}}, HistogramExemplar{4, {{"route", "x"}}}};
    full.histograms.push_back({"h", {}, body});
    full.distincts.push_back({"d", {{"n", 1}}, HllBody{9, "AA=="}});
    full.events.push_back({5, "e", {{"a", JSONValue(1)}}});
    full.logs.push_back({6, LogLevel::warn, "m", {}});
    EXPECT_EQ(JSON::encode(full.wire()),
              R"({"events":[[5,"e",{"a":1}]],"from":0,"logs":[[6,"warn","m",null]],"metrics":{)"
              R"("counters":[],"distincts":[["d",{"n":1},{"precision":9,"registers":"AA=="}]],)"
              R"("gauges":[["g",{"k":true},1.5,10]],)"
              R"("histograms":[["h",null,{"buckets":[[5,2],[10,0]],"count":2,"exemplar":{"attrs":{"route":"x"},"value":4},"max":4,"min":3,"sum":7}]]},)"
              R"("seq":2,"to":0})");
}

TEST(FrameBuilder, DistinctRowsCostTheirLengthPlusTheMember) {
    Frame frame = counterFrame();
    const auto base = encodedLength(frame);
    const DistinctSample d{"d", {}, HllBody{9, "AA=="}};
    const auto rowLength = static_cast<std::int64_t>(JSON::byteCount(Frame::distinctRow(d)));
    frame.distincts.push_back(d);
    // The first distinct row also brings in its member, and ,"distincts":[] is 15 bytes: a comma,
    // 11 for the quoted name, a colon and two brackets. A second row adds only its own length and
    // one comma, hence 16 below.
    EXPECT_EQ(encodedLength(frame), base + rowLength + 15);
    frame.distincts.push_back(d);
    EXPECT_EQ(encodedLength(frame), base + 2 * rowLength + 16);
}

TEST(FrameBuilder, SplitLimitsSequenceAndExactSizes) {
    // Both limits are tested one below their minimum. The other argument is valid in each call, so
    // the message can come from one check only.
    EXPECT_EQ(errorOf([] { FrameBuilder::split(Frame{}, 1023, 10); }), "maxFrameBytes must be an integer at least 1024");
    EXPECT_EQ(errorOf([] { FrameBuilder::split(Frame{}, 1024, 0); }), "maxFrameRows must be an integer at least 1");

    Frame three = counterFrame();
    three.seq = 7;
    three.counters = {{"a", {}, 1}, {"b", {}, 2}, {"c", {}, 3}};
    // One row per frame turns three counters into frames numbered 7, 8 and 9. Each keeps the full
    // time range of the source, not a share of it.
    const FrameBatch batch = FrameBuilder::split(three, 1024, 1);
    ASSERT_EQ(batch.frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(batch.frames[i].seq, 7 + static_cast<std::int64_t>(i));
        EXPECT_EQ(batch.frames[i].from, 1000);
        EXPECT_EQ(batch.frames[i].to, 2000);
        EXPECT_EQ(batch.frames[i].wireBytes, encodedLength(batch.frames[i]));
        EXPECT_EQ(batch.frames[i].counters.size(), 1u);
    }
    EXPECT_EQ(batch.droppedTotal(), 0);

    // A frame without rows still yields one frame, so splitting does not swallow an empty report.
    const FrameBatch empty = FrameBuilder::split(Frame{}, 1024, 10);
    ASSERT_EQ(empty.frames.size(), 1u);
    EXPECT_EQ(empty.frames[0].rowCount(), 0);
    EXPECT_EQ(empty.frames[0].wireBytes, encodedLength(empty.frames[0]));
}

TEST(FrameBuilder, OversizedRowsAreCountedAndReported) {
    Frame frame = counterFrame();
    // The message alone is 2000 bytes, so no frame of 1024 can hold it, even an otherwise empty
    // one.
    frame.logs.push_back({1, LogLevel::info, std::string(2000, 'x'), {}});
    const FrameBatch batch = FrameBuilder::split(frame, 1024, 100);
    EXPECT_EQ(batch.droppedLogs, 1);
    // The frame holding "a" is closed when the line does not fit; the line then fails to fit an
    // empty frame too, and the drop counter opens the next one.
    ASSERT_EQ(batch.frames.size(), 2u);
    EXPECT_EQ(batch.frames[0].counters, (std::vector<CounterSample>{{"a", {}, 2}}));
    const auto& last = batch.frames.back();
    EXPECT_EQ(last.seq, 2);
    EXPECT_EQ(last.counters, (std::vector<CounterSample>{{"orvex.internal.frame_rows_dropped", {}, 1}}));
    EXPECT_TRUE(last.logs.empty());
    for (const auto& f : batch.frames) EXPECT_EQ(f.wireBytes, encodedLength(f));

    // Alone in the source, the line leaves a single frame with just the drop counter.
    Frame lone;
    lone.logs.push_back({1, LogLevel::info, std::string(2000, 'x'), {}});
    const FrameBatch loneBatch = FrameBuilder::split(lone, 1024, 100);
    ASSERT_EQ(loneBatch.frames.size(), 1u);
    EXPECT_EQ(loneBatch.frames[0].counters.size(), 1u);
}

TEST(FrameBuilder, ManyMixedRowsFillFramesExactly) {
    // Rows of every kind, sized so frames fill up unevenly; every frame stays within the limit
    // and its recorded size is its real size.
    Frame frame;
    frame.seq = 99;  // the sequence numbers cross a digit boundary
    // Six rows per pass give 360 rows. Six sketches of 684 characters would already take 4104
    // bytes, over the limit of 4096, so a frame holds at most five of them; short rows can reach
    // the limit of 50 rows first. The changing text lengths shift the point where a frame fills
    // up.
    for (int i = 0; i < 60; ++i) {
        frame.counters.push_back({"c" + std::to_string(i), {{"k", std::string(i % 13, 'v')}}, i * 1.5});
        frame.gauges.push_back({"g", {{"i", i}}, 0.1 * i, 1000 + i});
        frame.histograms.push_back({"h" + std::to_string(i), {}, HistogramBody{1, 2, 2, 2, {{10, 1}}, std::nullopt}});
        frame.distincts.push_back({"d", {{"i", i}}, HllBody{9, std::string(684, 'A')}});
        frame.events.push_back({i, "e", {{"n", JSONValue(i)}}});
        frame.logs.push_back({i, LogLevel::debug, std::string(static_cast<std::size_t>(i * 7), 'l'), {}});
    }
    const FrameBatch batch = FrameBuilder::split(frame, 4096, 50);
    std::int64_t rows = 0;
    for (std::size_t i = 0; i < batch.frames.size(); ++i) {
        const auto& f = batch.frames[i];
        // Going from 99 to 100 makes the frame one byte longer, which a size computed once for the
        // first number would miss.
        EXPECT_EQ(f.seq, 99 + static_cast<std::int64_t>(i));
        EXPECT_EQ(f.wireBytes, encodedLength(f));
        EXPECT_LE(f.wireBytes, 4096);
        EXPECT_LE(f.rowCount(), 50);
        rows += f.rowCount();
    }
    // With nothing dropped, the row counts must add up to the source, so a row lost or repeated at
    // a frame boundary shows here.
    EXPECT_EQ(rows, frame.rowCount());
    EXPECT_EQ(batch.droppedTotal(), 0);
}

TEST(FrameBuilder, MergeInternalAndShiftTime) {
    Frame frame;
    // Counters at zero are left out, but these three gauges are written even for untouched
    // metrics. All take the time passed in, here 500.
    FrameBuilder::mergeInternal(frame, InternalMetrics{}, 500);
    EXPECT_TRUE(frame.counters.empty());
    ASSERT_EQ(frame.gauges.size(), 3u);
    EXPECT_EQ(frame.gauges[0].name, "orvex.internal.events_buffered");
    EXPECT_EQ(frame.gauges[1].name, "orvex.internal.logs_buffered");
    EXPECT_EQ(frame.gauges[2].name, "orvex.internal.config_version");
    EXPECT_EQ(frame.gauges[2].timestamp, 500);

    InternalMetrics m;
    m.logsDropped = 2;
    m.framesFailed = 1;
    m.lastSyncMs = 30;
    m.processRssBytes = 4096;
    Frame busy;
    FrameBuilder::mergeInternal(busy, m, 1);
    ASSERT_EQ(busy.counters.size(), 2u);
    EXPECT_EQ(busy.counters[0], (CounterSample{"orvex.internal.logs_dropped", {}, 2}));
    EXPECT_EQ(busy.counters[1], (CounterSample{"orvex.internal.frames_failed", {}, 1}));
    ASSERT_EQ(busy.gauges.size(), 5u);
    // The sync gauge appears once it has a value and goes in ahead of the config version, so gauge
    // positions shift with what is set.
    EXPECT_EQ(busy.gauges[2].name, "orvex.internal.last_sync_ms");
    EXPECT_EQ(busy.gauges[4].name, "orvex.internal.process_rss_bytes");

    Frame timed = counterFrame();
    timed.gauges.push_back({"g", {}, 1, 1500});
    timed.events.push_back({1600, "e", {}});
    timed.logs.push_back({1700, LogLevel::info, "l", {}});
    Frame unchanged = timed;
    FrameBuilder::shiftTime(unchanged, 0);
    EXPECT_EQ(unchanged, timed);
    // A shift of -500 moves both ends of the range and the stamps of gauges, events and logs.
    // Counter rows carry no time and stay as they are.
    FrameBuilder::shiftTime(timed, -500);
    EXPECT_EQ(timed.from, 500);
    EXPECT_EQ(timed.to, 1500);
    EXPECT_EQ(timed.gauges[0].timestamp, 1000);
    EXPECT_EQ(timed.events[0].time, 1100);
    EXPECT_EQ(timed.logs[0].time, 1200);
    EXPECT_EQ(timed.counters[0], (CounterSample{"a", {}, 2}));
}
