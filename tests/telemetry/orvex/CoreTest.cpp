/*
 * Tests the core directly, without a client or transport, moving time by hand on a manual clock
 * and reading or setting the core's fields. A frame's path runs through these tests: captureFrame
 * empties the recorded data into a numbered frame and opens a snapshot, commitSnapshot queues the
 * resulting batch in sequence, and envelopeEnd decides how many frames go into one envelope.
 * Retained frames and ordinary ones share the sequence counter, so the order of capture and commit
 * matters.
 */
#include "TempFolder.h"
#include "TestSupport.h"

#include "orvex/ConsoleTracer.h"
#include "orvex/Hash.h"
#include "orvex/FrameBuilder.h"
#include "orvex/OrvexCore.h"

#include <gtest/gtest.h>

using namespace Orvex;

namespace {

struct RecordingTracer final : OrvexTracer {
    std::vector<EventRecord> events;
    std::vector<FrameRecord> frames;
    std::vector<MeasureRecord> measures;
    void event(const EventRecord& r) override { events.push_back(r); }
    void frame(const FrameRecord& r) override { frames.push_back(r); }
    void measure(const MeasureRecord& r) override { measures.push_back(r); }
};

// The clock starts at 10,000, which is where the first window begins. Tests that need other
// settings change them before make(), because the core is built from them there.
struct CoreFixture : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(10'000);
    Settings settings = [] {
        Settings s;
        s.privacySalt = "salt";
        s.project = "p";
        s.role = "r";
        return s;
    }();
    std::unique_ptr<OrvexCore> core;

    OrvexCore& make() {
        core = std::make_unique<OrvexCore>(settings, clock);
        return *core;
    }

    // Builds frames without rows, numbered from firstSeq: batchOf(3, 33) gives 33, 34 and 35.
    FrameBatch batchOf(std::size_t count, std::int64_t firstSeq) {
        FrameBatch batch;
        for (std::size_t i = 0; i < count; ++i) {
            Frame f;
            f.seq = firstSeq + static_cast<std::int64_t>(i);
            f.wireBytes = 100;
            batch.frames.push_back(f);
        }
        return batch;
    }
};

}  // namespace

TEST_F(CoreFixture, PendingQueueKeepsTheNewestFrames) {
    auto& c = make();
    c.commitSnapshot(batchOf(32, 1));
    EXPECT_EQ(c.pendingFrames.size(), 32u);
    // The queue holds 32 frames. With 35 offered, 1 to 3 are dropped and counted as failed, which
    // leaves 4 to 35.
    c.commitSnapshot(batchOf(3, 33));
    ASSERT_EQ(c.pendingFrames.size(), 32u);
    EXPECT_EQ(c.pendingFrames.front().seq, 4);
    EXPECT_EQ(c.pendingFrames.back().seq, 35);
    EXPECT_EQ(c.internalMetrics.framesFailed, 3);
    EXPECT_EQ(c.seq, 35);

    c.pendingFrames.clear();
    c.internalMetrics.framesFailed = 0;
    // The sequence number is still 35 after the clear, so this batch starts at 36. It runs to 75
    // and is itself larger than the queue: the first 8 go and 44 becomes the oldest.
    c.commitSnapshot(batchOf(40, 36));
    EXPECT_EQ(c.pendingFrames.size(), 32u);
    EXPECT_EQ(c.pendingFrames.front().seq, 44);
    EXPECT_EQ(c.internalMetrics.framesFailed, 8);

    // 76 would be next. The refused batch leaves the queue as it was, with its 32 frames.
    EXPECT_EQ(errorOf([&] { c.commitSnapshot(batchOf(1, 100)); }), "snapshots must be completed in sequence");
    EXPECT_EQ(c.pendingFrames.size(), 32u);
}

TEST_F(CoreFixture, RetentionEventsHashTheUserAndCheckLabels) {
    auto& c = make();
    EXPECT_EQ(errorOf([&] { c.retentionActivity("   ", std::nullopt); }), "retentionActivity requires a non-empty userId");
    EXPECT_EQ(errorOf([&] { c.conversion("\n\t", "set.built"); }), "conversion requires a non-empty userId");
    EXPECT_TRUE(c.events.buffer.empty());

    c.retentionActivity(" u ", std::string("web"));
    c.conversion("u", "set.built");
    ASSERT_EQ(c.events.buffer.size(), 2u);
    const auto& activity = c.events.buffer[0];
    EXPECT_EQ(activity.name, "retention.activity");
    EXPECT_EQ(activity.attrs.at("subject"), JSONValue(Hash::subjectHash("salt", " u ")));  // hashed untrimmed
    EXPECT_EQ(activity.attrs.at("channel"), JSONValue("web"));
    const auto& conversion = c.events.buffer[1];
    EXPECT_EQ(conversion.name, "retention.conversion");
    EXPECT_EQ(conversion.attrs.at("goal"), JSONValue("set.built"));
    // The attribute is a hash made with the salt, not the salt itself, and it is equal for events
    // made under the same salt.
    EXPECT_EQ(conversion.attrs.at("salt"), activity.attrs.at("salt"));
    EXPECT_EQ(conversion.attrs.at("salt"), JSONValue(Hash::subjectHash("salt", "orvex.retention.identity")));

    // These probe the limits of the pattern: one leading letter or digit plus up to 63 more
    // characters, so 64 pass and 65 do not.
    for (const std::string& ok : std::vector<std::string>{"web", "a", "a-", "a.b_c", std::string(64, 'x')})
        EXPECT_TRUE(OrvexCore::isRetentionLabel(ok)) << ok;
    for (const std::string& bad : std::vector<std::string>{"Web", "-a", ".a", "", std::string(65, 'x'), "caf\xC3\xA9"})
        EXPECT_FALSE(OrvexCore::isRetentionLabel(bad)) << bad;
    EXPECT_EQ(errorOf([&] { c.retentionActivity("u", std::string("Web")); }),
              "retentionActivity channel must match ^[a-z0-9][a-z0-9._-]{0,63}$");
    EXPECT_EQ(errorOf([&] { c.conversion("u", "-a"); }), "conversion goal must match ^[a-z0-9][a-z0-9._-]{0,63}$");
}

TEST_F(CoreFixture, ConfigLookupsAndExperimentGoals) {
    auto& c = make();
    ExperimentDefinition e;
    e.id = "X";
    e.enabled = true;
    e.allocation = 1;
    e.goalMetric = "m";
    e.variants = {{"blue", 1, {{"color", JSONValue("blue")}, {"extra", JSONValue(1)}}}};
    c.configStore.applySnapshot(1, {{"color", JSONValue("red")}}, {e});

    // A variant can override a key that exists in the base values but cannot add one. This lookup
    // and the one without a subject record no exposure, as the count of 1 below shows.
    EXPECT_EQ(c.configGet("extra", std::string("u")), std::nullopt);  // not in the base values
    EXPECT_EQ(c.configGet("color", std::nullopt), JSONValue("red"));   // no subject
    EXPECT_EQ(c.configGet("color", std::string("u")), JSONValue("blue"));
    EXPECT_EQ(c.configGet("color", std::string("u")), JSONValue("blue"));
    ASSERT_EQ(c.events.buffer.size(), 1u);  // one exposure for two lookups
    EXPECT_EQ(c.events.buffer[0].name, "experiment.exposure");

    EXPECT_EQ(errorOf([&] { c.experimentGoal("m", std::nullopt, std::nullopt); }), "experiment.goal requires subjectId");
    // From here on a missing subject argument falls back to this one. It has to be the user
    // exposed above for the goal to match.
    c.subjectId = "u";
    EXPECT_EQ(errorOf([&] { c.experimentGoal("", std::nullopt, std::nullopt); }), "experiment.goal requires a metric name");
    EXPECT_EQ(errorOf([&] { c.experimentGoal("m", std::nullopt, std::numeric_limits<double>::quiet_NaN()); }),
              "experiment.goal value must be a finite number");
    c.experimentGoal("other", std::nullopt, std::nullopt);  // no match: nothing, no error
    EXPECT_EQ(c.events.buffer.size(), 1u);
    c.experimentGoal("m", std::nullopt, 2.5);
    ASSERT_EQ(c.events.buffer.size(), 2u);
    const auto& goal = c.events.buffer[1];
    EXPECT_EQ(goal.name, "experiment.goal");
    EXPECT_EQ(goal.attrs.at("experiments"),
              JSONValue(JSONValue::Array{JSONValue::Object{{"experiment", JSONValue("X")}, {"variant", JSONValue("blue")}}}));
    EXPECT_EQ(goal.attrs.at("value"), JSONValue(2.5));

    // A second exposed experiment with the same goal metric makes the goal ambiguous.
    auto y = e;
    y.id = "Y";
    y.variants[0].values = {{"size", JSONValue(2)}};
    c.configStore.applySnapshot(2, {{"color", JSONValue("red")}, {"size", JSONValue(1)}}, {e, y});
    // This lookup exposes the user to Y. The exposure to X dates from the first snapshot and still
    // counts after the second, so m now has two matches.
    EXPECT_EQ(c.configGet("size", std::string("u")), JSONValue(2));
    EXPECT_EQ(errorOf([&] { c.experimentGoal("m", std::nullopt, std::nullopt); }),
              "goal metric m matches multiple exposed experiments");
}

TEST_F(CoreFixture, WindowsAcrossSuspendAndResume) {
    auto& c = make();  // window starts at 10000
    c.clockOffsetMs = 0;
    // Suspend at t1 with nothing recorded, wake at t2: the window restarts at t2.
    c.suspended = true;
    c.suspendedAt = 11'000;
    clock->setWall(12'000);
    // With no activity before the suspend, the time asleep is simply skipped: the start moves from
    // 10,000 to 12,000.
    c.resume();
    EXPECT_EQ(c.windowStart, 12'000);
    EXPECT_FALSE(c.suspendedAt);

    // Suspend at t1 after recording, wake at t2, capture at t3: [start, t1], then from t2.
    c.metrics->counter("c")->inc();
    c.suspended = true;
    c.suspendedAt = 13'000;
    clock->setWall(14'000);
    c.resume();
    clock->setWall(15'000);
    // The clock says 15,000, but the frame ends at the suspend time, 13,000. The next window
    // starts at the wake-up, 14,000, so the time asleep belongs to no frame.
    Frame first = c.captureFrame();
    EXPECT_EQ(first.from, 12'000);
    EXPECT_EQ(first.to, 13'000);
    EXPECT_EQ(first.seq, 1);
    EXPECT_EQ(c.windowStart, 14'000);
    c.commitSnapshot(FrameBuilder::split(first, 4096, 100));
    clock->setWall(16'000);
    Frame second = c.captureFrame();
    EXPECT_EQ(second.from, 14'000);
    EXPECT_EQ(second.to, 16'000);
    EXPECT_EQ(second.seq, 2);
}

TEST_F(CoreFixture, CaptureMovesEverythingAndShiftsToServerTime) {
    auto& c = make();
    c.clockOffsetMs = 500;
    c.metrics->counter("c")->add(2);
    c.events.push("e");
    c.logs.push(LogLevel::info, "l");
    c.internalMetrics.eventsDropped = 1;
    clock->setWall(11'000);
    const Frame f = c.captureFrame();
    // The offset of 500 is added to the times in the frame: the window 10,000 to 11,000 becomes
    // 10,500 to 11,500, and the event moves from 10,000 to 10,500.
    EXPECT_EQ(f.from, 10'500);
    EXPECT_EQ(f.to, 11'500);
    EXPECT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].time, 10'500);
    EXPECT_EQ(f.logs.size(), 1u);
    // The recorded counter comes first, then the count of dropped events, which capture turns into
    // a row and resets to 0.
    ASSERT_EQ(f.counters.size(), 2u);
    EXPECT_EQ(f.counters[1].name, "orvex.internal.events_dropped");
    EXPECT_EQ(f.gauges[0].name, "orvex.internal.events_buffered");
    EXPECT_EQ(f.gauges[0].value, 1);
    EXPECT_EQ(f.gauges[0].timestamp, 11'500);
    EXPECT_TRUE(c.snapshotOpen);
    EXPECT_FALSE(c.hasActivity());
    EXPECT_EQ(c.internalMetrics.eventsDropped, 0);
}

TEST_F(CoreFixture, RetainedFramesTakeTheNextSequenceNumber) {
    TempFolder folder;
    settings.retainedPath = folder.file("r.json");
    auto& c = make();
    c.retained->counter("kept")->add(4);
    EXPECT_FALSE(c.captureRetainedFrames());  // no clock offset yet
    c.clockOffsetMs = 100;
    c.snapshotOpen = true;
    EXPECT_FALSE(c.captureRetainedFrames());  // a snapshot is between capture and commit
    c.snapshotOpen = false;
    const auto batch = c.captureRetainedFrames();
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->frames.size(), 1u);
    EXPECT_EQ(batch->frames[0].seq, 1);
    EXPECT_EQ(batch->frames[0].from, 10'100);
    EXPECT_EQ(batch->frames[0].counters, (std::vector<CounterSample>{{"kept", {}, 4}}));
    // Retained frames take their number at once, without a commit, so the next ordinary frame is
    // 2.
    EXPECT_EQ(c.seq, 1);
    EXPECT_FALSE(c.captureRetainedFrames());  // a flight is open
    c.metrics->counter("c")->inc();
    EXPECT_EQ(c.captureFrame().seq, 2);
}

TEST_F(CoreFixture, EnvelopesPackFramesWithinBothLimits) {
    auto& c = make();
    std::vector<Frame> big(5);
    for (auto& f : big) f.wireBytes = 500'000;
    // The result is the index after the last frame that fits, and the next call starts there. Four
    // frames of 500,000 bytes fit, a fifth does not.
    EXPECT_EQ(c.envelopeEnd(big, 0, 300), 4u);
    EXPECT_EQ(c.envelopeEnd(big, 4, 300), 5u);

    std::vector<Frame> rowsHeavy(2);
    for (auto& f : rowsHeavy) {
        f.wireBytes = 10;
        f.counters.resize(6000);
    }
    // The two frames together have just 20 bytes but 12,000 rows, so the row limit cuts after the
    // first.
    EXPECT_EQ(c.envelopeEnd(rowsHeavy, 0, 300), 1u);
    EXPECT_EQ(c.envelopeEnd(rowsHeavy, 1, 300), 2u);
    EXPECT_EQ(c.envelopeEnd({}, 0, 300), 0u);
}

TEST_F(CoreFixture, TracedHandlesAreCachedPerSeries) {
    auto tracer = std::make_shared<RecordingTracer>();
    settings.tracer = tracer;
    settings.maxSeriesPerMetric = 1;
    auto& c = make();
    auto first = c.wrap(c.metrics->counter("c", {{"k", "a"}}), "c", {{"k", "a"}});
    auto again = c.wrap(c.metrics->counter("c", {{"k", "a"}}), "c", {{"k", "a"}});
    EXPECT_EQ(first, again);
    // The limit of one series is used up by the tag value a, so this one is refused. The handle
    // can still be called; its measures are traced with noop set.
    auto refused = c.wrap(c.metrics->counter("c", {{"k", "b"}}), "c", {{"k", "b"}});
    refused->inc();
    first->inc();
    ASSERT_EQ(tracer->measures.size(), 2u);
    EXPECT_TRUE(tracer->measures[0].noop);
    EXPECT_FALSE(tracer->measures[1].noop);
    EXPECT_EQ(c.internalMetrics.cardinalityDropped, 1);

    FrameBatch batch = batchOf(2, 1);
    batch.droppedLogs = 2;
    batch.droppedCounters = 1;
    c.traceSnapshot(batch);
    ASSERT_EQ(tracer->frames.size(), 2u);
    EXPECT_EQ(tracer->frames[0].droppedLogs, 2);
    // The losses of the batch are charged to its first frame: 2 logs and 1 counter make 3 rows,
    // and the second frame shows 0.
    EXPECT_EQ(tracer->frames[0].droppedRows, 3);
    EXPECT_EQ(tracer->frames[1].droppedRows, 0);
}
