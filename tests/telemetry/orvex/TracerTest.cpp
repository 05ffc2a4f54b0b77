/*
 * Pins the exact text of the console trace, then checks that the tracing wrappers both feed the
 * metric they wrap and report one line per call. The first test formats records directly; the
 * second sends real metrics through the wrappers and collects the lines in a vector.
 */
#include "TestSupport.h"

#include "orvex/ConsoleTracer.h"
#include "orvex/CounterSeries.h"
#include "orvex/HistogramSeries.h"
#include "orvex/HyperLogLog.h"
#include "orvex/NoopCounter.h"
#include "orvex/TracedCounter.h"
#include "orvex/TracedDistinct.h"
#include "orvex/TracedHistogram.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <vector>

using namespace Orvex;

TEST(ConsoleTracer, LinesOfEveryRecord) {
    struct Case { std::string line; const char* expected; };
    // The record word and the metric type are each padded to 10 characters and followed by a
    // space, which gives four spaces after "counter" and two after "histogram". Attributes are
    // sorted by key, so `a` precedes `b` although it was given second. Parts without content
    // vanish: zero drop counts, a missing status, a missing config. Durations keep one decimal, so
    // 85.26 prints as 85.3.
    const Case cases[] = {
        {ConsoleTracer::line(MeasureRecord{"counter", "feature.used", {{"feature", "vfx"}}, "inc", 1, {}, false}),
         "orvex  measure    counter    feature.used feature=vfx  inc 1"},
        {ConsoleTracer::line(MeasureRecord{"counter", "plain", {}, "add", 2.5, {}, true}),
         "orvex  measure    counter    plain  add 2.5 noop"},
        {ConsoleTracer::line(MeasureRecord{"histogram", "h", {}, "observe", 12, {{"b", true}, {"a", 1.5}}, false}),
         "orvex  measure    histogram  h  observe 12 a=1.5,b=true"},
        {ConsoleTracer::line(MeasureRecord{"histogram", "h", {}, "observe", std::numeric_limits<double>::infinity(), {}, false}),
         "orvex  measure    histogram  h  observe inf"},
        {ConsoleTracer::line(EventRecord{"e", {{"b", true}, {"a", 1.5}}, false}), "orvex  event      e a=1.5,b=true"},
        {ConsoleTracer::line(EventRecord{"e", {}, true}), "orvex  event      e dropped"},
        {ConsoleTracer::line(LogRecord{"warn", "disk low", {{"free", 3}}, false}), "orvex  log        warn disk low free=3"},
        {ConsoleTracer::line(FrameRecord{4, 1, 2, 3, 2, 1, 9, 5, 6, 0, 0, 0}),
         "orvex  frame      seq=4  counters=3 gauges=2 histograms=1 events=5 logs=6"},
        {ConsoleTracer::line(FrameRecord{4, 1, 2, 0, 0, 0, 0, 0, 0, 2, 3, 5}),
         "orvex  frame      seq=4  counters=0 gauges=0 histograms=0 events=0 logs=0  droppedLogs=2  droppedEvents=3"},
        {ConsoleTracer::line(SyncRecord{"tick", 2, 9999, 1234, 85.26, true, 200, std::nullopt, false}),
         "orvex  sync       tick frames=2 gzip=1234B 85.3ms ok status=200"},
        {ConsoleTracer::line(SyncRecord{"flush", 0, 0, 0, 3, false, std::nullopt, std::nullopt, false}),
         "orvex  sync       flush frames=0 gzip=0B 3.0ms fail"},
        {ConsoleTracer::line(SyncRecord{"bootstrap", 1, 10, 5, 1, true, 200, 3, true}),
         "orvex  sync       bootstrap frames=1 gzip=5B 1.0ms ok status=200 config=3 +config"},
        // A word of 10 characters or more is not widened.
        {ConsoleTracer::line(MeasureRecord{"averylongtype", "n", {}, "add", 1, {}, false}),
         "orvex  measure    averylongtype n  add 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST(ConsoleTracer, TracedHandlesRecordThenReport) {
    std::vector<std::string> lines;
    // The callback writes into `lines` by reference, so the vector is declared first and outlives
    // the tracer.
    auto tracer = std::make_shared<ConsoleTracer>([&](const std::string& line) { lines.push_back(line); });
    // Kept in a variable of its own so that the total can be read behind the wrapper.
    auto inner = std::make_shared<CounterSeries>("c", ValueMap{});
    TracedCounter counter(inner, tracer, "c", {}, false);
    counter.inc();
    counter.add(2);
    // 1 + 2 = 3 shows that the calls reached the wrapped counter and were not just traced.
    EXPECT_EQ(inner->value, 3);
    TracedDistinct distinct(std::make_shared<HyperLogLog>("d", ValueMap{}, "salt"), tracer, "d", {}, false);
    distinct.add("secret-value");
    TracedHistogram histogram(std::make_shared<HistogramSeries>("h", ValueMap{}, std::vector<double>{1}, 8, 64), tracer, "h",
                              {}, false);
    histogram.observe(0.5);
    // ASSERT stops the test here, since the indexes below would read past the end of a shorter
    // vector.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "orvex  measure    counter    c  inc 1");
    EXPECT_EQ(lines[1], "orvex  measure    counter    c  add 2");
    EXPECT_EQ(lines[2], "orvex  measure    distinct   d  add 1");  // the value itself is never traced
    EXPECT_EQ(lines[3], "orvex  measure    histogram  h  observe 0.5");
}
