/*
 * Runs a real Telemetry against a local HTTP server and checks both the rows that arrive there and
 * what is kept in the user defaults. A typical test builds Telemetry from the fixture's setup(),
 * calls it, flushes, and then counts rows in the requests the server has kept. Those requests pile
 * up for the whole test, so a later count includes everything sent since its start. A new launch
 * is played by destroying Telemetry and reopening the defaults under the same name.
 */
#include "TelemetryFixture.h"

#include "app/telemetry/TelemetryUsageRecorder.h"

#include "analysis/AudioDecoderError.h"
#include "analysis/BeatTracker.h"
#include "tags/TagReaderError.h"

#include "app/support/DeploymentFiles.h"

#include <QRegularExpression>

#include <stdexcept>

using Orvex::JSONValue;

TEST_F(TelemetryFixture, TheInstallIdIsAnUpperCaseUuidKeptAcrossLaunches) {
    std::string first;
    {
        // setup() hands over the defaults as a raw pointer, so this object must be gone before the
        // fixture's UserDefaults is replaced below; the inner block sees to that.
        Telemetry telemetry(setup());
        first = telemetry.install();
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QString::fromStdString(first))
                    .hasMatch())
        << first;
    // The next launch reads the stored id from the file.
    defaults = std::make_unique<UserDefaults>(QStringLiteral("app.test.Telemetry"));
    // Read before the second Telemetry exists, so the value can only have been written by the
    // first launch.
    EXPECT_EQ(defaults->string("telemetryInstall"), QString::fromStdString(first));
    Telemetry again(setup());
    EXPECT_EQ(again.install(), first);
}

TEST_F(TelemetryFixture, OnlyAStoredBooleanFalseSwitchesUsageStatisticsOff) {
    struct Case {
        const char* name;
        QVariant stored;
        bool enabled;
    };
    // QVariant would convert both the text "false" and the integer 0 to false, so these rows fail
    // if the setting is read through a plain conversion instead of by its type.
    const Case cases[] = {
        {"absent", QVariant(), true},
        {"text false", QStringLiteral("false"), true},
        {"integer 0", 0, true},
        {"Boolean false", false, false},
        {"Boolean true", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set("sharesUsage", c.stored);
        Telemetry telemetry(setup());
        EXPECT_EQ(telemetry.isEnabled(), c.enabled);
        // The switch and the client's state are checked separately because they can differ:
        // without deployment values the switch is on while the client is disabled.
        EXPECT_EQ(telemetry.client()->isEnabled(), c.enabled);
    }
}

TEST_F(TelemetryFixture, SwitchingOffStoresBooleanFalseAndTheNextLaunchStartsDisabled) {
    {
        Telemetry telemetry(setup());
        ASSERT_TRUE(telemetry.client()->isEnabled());
        bool signalled = false;
        // The flag turns true only if the signal carries false, so a signal with the wrong value
        // fails as well as a missing one.
        QObject::connect(&telemetry, &Telemetry::enabledChanged, [&](bool enabled) { signalled = !enabled; });
        telemetry.setEnabled(false);
        EXPECT_TRUE(signalled);
        EXPECT_FALSE(telemetry.client()->isEnabled());
        EXPECT_EQ(defaults->object("sharesUsage"), QVariant(false));
    }
    defaults = std::make_unique<UserDefaults>(QStringLiteral("app.test.Telemetry"));
    EXPECT_EQ(defaults->boolean("sharesUsage"), false);
    Telemetry telemetry(setup());
    EXPECT_FALSE(telemetry.isEnabled());
    EXPECT_FALSE(telemetry.client()->isEnabled());
}

TEST_F(TelemetryFixture, RetentionPingsOncePerUtcDayAndAgainAfterEverySwitchOn) {
    Telemetry telemetry(setup());
    telemetry.active();
    telemetry.active();
    EXPECT_EQ(telemetry.reportedDay(), "2026-03-07");
    flush(telemetry);
    EXPECT_EQ(events("retention.activity"), 1u);

    // Off and on again the same day: the day is forgotten, so a second ping.
    telemetry.setEnabled(false);
    telemetry.active();
    EXPECT_EQ(telemetry.reportedDay(), "2026-03-07");
    telemetry.setEnabled(true);
    flush(telemetry);
    // No active() is called between switching on and this flush, so the second ping comes from
    // setEnabled(true) itself.
    EXPECT_EQ(events("retention.activity"), 2u);

    telemetry.active();
    clock->advance(1000);  // 23:59:59
    telemetry.active();
    flush(telemetry);
    EXPECT_EQ(events("retention.activity"), 2u);
    clock->advance(2000);  // 00:00:01 the next day
    telemetry.active();
    // Only three seconds of clock time separate this from the first ping, so the UTC date decides,
    // not a span of 24 hours.
    EXPECT_EQ(telemetry.reportedDay(), "2026-03-08");
    flush(telemetry);
    EXPECT_EQ(events("retention.activity"), 3u);
}

TEST_F(TelemetryFixture, AGoalIsSentOncePerRunAndFlushedInTheBackground) {
    Telemetry telemetry(setup());
    telemetry.reach(Telemetry::Goal::setPlayed);
    // The flush runs without anyone waiting for it; the event loop carries it to its end.
    ASSERT_TRUE(AppTest::processUntil([&] { return events("retention.conversion") == 1; }, 10));
    // The conversion can reach the server before that flush has sent all it will: let it end
    // before counting, so only a second flush could add requests.
    flush(telemetry);
    const std::size_t requests = server.requests().size();
    telemetry.reach(Telemetry::Goal::setPlayed);
    // A missing request can't be waited for, so the event loop gets half a second in which a
    // wrongly started flush would show up in the count.
    AppTest::processFor(0.5);
    EXPECT_EQ(server.requests().size(), requests) << "a goal already reached starts no flush";
    // The request count alone would miss a duplicate that was queued but not sent; this flush
    // would bring it out.
    flush(telemetry);
    EXPECT_EQ(events("retention.conversion"), 1u);
    EXPECT_EQ(Telemetry::goal("set.played"), Telemetry::Goal::setPlayed);
    EXPECT_EQ(Telemetry::goal("set.built"), Telemetry::Goal::setBuilt);
    // Names must match exactly, including case; anything else gives nullopt instead of a default
    // goal.
    EXPECT_EQ(Telemetry::goal("set.Played"), std::nullopt);
}

TEST_F(TelemetryFixture, FeatureUseCountsTheFeatureByItsRawValue) {
    Telemetry telemetry(setup());
    telemetry.use(Telemetry::Feature::midiClock);
    telemetry.use(Telemetry::Feature::midiClock);
    telemetry.use(Telemetry::Feature::mixExport);
    flush(telemetry);
    // counter() sums the matching rows, so the result is 2 whether both uses arrive in one row or
    // in two. The names sent are the raw values, which can differ from the enumerators: mixExport
    // goes out as "export".
    EXPECT_EQ(counter("feature.used", {{"feature", JSONValue("midi_clock")}}), 2);
    EXPECT_EQ(counter("feature.used", {{"feature", JSONValue("export")}}), 1);
    bool installsCounted = false;
    for (const JSONValue& row : rows("distincts"))
        installsCounted = installsCounted || ((*row.asArray())[0] == JSONValue("feature.installs") &&
                                              (*row.asArray())[1] == JSONValue(JSONValue::Object{{"feature", JSONValue("midi_clock")}}));
    EXPECT_TRUE(installsCounted);
}

TEST_F(TelemetryFixture, AnalysisOutcomesAreNamedByTheirFailure) {
    struct Case {
        std::exception_ptr failure;
        const char* name;
    };
    // A null exception_ptr stands for success. The two AudioDecoderError failures have different
    // names, so the kind of error matters and not just its type, and an exception of an unrelated
    // type ends up as "other".
    const Case cases[] = {
        {nullptr, "ready"},
        {std::make_exception_ptr(BeatTracker::Failure(BeatTracker::Failure::Case::noRhythmicContent)), "no_rhythm"},
        {std::make_exception_ptr(AudioDecoderError::conversionFailed("file:///a.mp3", "bad frame")), "undecodable"},
        {std::make_exception_ptr(AudioDecoderError::unsupportedFormat("file:///a.mp3")), "unsupported"},
        {std::make_exception_ptr(TagReaderError::unreadable(FileUrl::fromPath("/a.mp3"))), "unreadable"},
        {std::make_exception_ptr(std::runtime_error("disk on fire")), "other"},
    };
    Telemetry telemetry(setup());
    for (const Case& c : cases) {
        EXPECT_EQ(Telemetry::outcomeName(c.failure), c.name);
        telemetry.analyzed(c.failure);
    }
    flush(telemetry);
    // Each outcome was recorded once, so a count of 2 here would mean that another failure had
    // been filed under the same name.
    EXPECT_EQ(counter("track.analyzed", {{"result", JSONValue("unsupported")}}), 1);
    EXPECT_EQ(counter("track.analyzed", {{"result", JSONValue("other")}}), 1);
}

TEST_F(TelemetryFixture, WithoutDeploymentValuesTelemetryIsUnavailableAndRecordsNothing) {
    // Only a deployment file with both keys as text makes telemetry available; the files are
    // the test's own, whatever is installed beside the build.
    DeploymentFiles deployments;
    ASSERT_TRUE(deployments.valid());
    // Both keys must be present and hold text: the number 1 as salt is refused just like a missing
    // key. nullptr stands for having no file at all.
    const DeploymentFiles::Case files[] = {
        {R"({"OrvexProjectKey": "k", "OrvexPrivacySalt": "s"})", true},
        {R"({"OrvexProjectKey": "k"})", false},
        {R"({"OrvexPrivacySalt": "s"})", false},
        {R"({"OrvexProjectKey": "k", "OrvexPrivacySalt": 1})", false},
        {R"({"UpdateFeedURL": "https://updates.example/feed"})", false},
        {"not json", false},
        {nullptr, false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file ? f.file : "no file");
        EXPECT_EQ(Telemetry::isAvailable(deployments.read(f.file)), f.available);
    }
    EXPECT_TRUE(Telemetry::isAvailable(deployed()));

    // Without the values the client records nothing.
    Telemetry telemetry(setup(Deployment()));
    EXPECT_TRUE(telemetry.isEnabled()) << "the switch itself stays on";
    EXPECT_FALSE(telemetry.client()->isEnabled());
    telemetry.active();
    telemetry.use(Telemetry::Feature::tempo);
    telemetry.reach(Telemetry::Goal::setBuilt);
    // reach() normally flushes in the background, so the wait gives any such request time to
    // arrive before the server is found empty.
    AppTest::processFor(0.3);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TelemetryFixture, AClientThatCannotBeCreatedFallsBackToTheDisabledOne) {
    Telemetry::Setup s = setup();
    // The deployment values are still valid here, so the missing version alone is what disables
    // the client.
    s.appVersion.reset();  // no version: the options are incomplete
    Telemetry telemetry(std::move(s));
    EXPECT_TRUE(telemetry.isEnabled());
    EXPECT_FALSE(telemetry.client()->isEnabled());
}

TEST_F(TelemetryFixture, TheDocumentsRecorderCountsFeaturesByTheirRawNames) {
    Telemetry telemetry(setup());
    TelemetryUsageRecorder recorder(telemetry);
    for (const char* feature : {"import", "order", "order", "split", "tempo", "no such feature"}) recorder.use(feature);
    flush(telemetry);
    for (const auto& [feature, count] : std::vector<std::pair<const char*, int>>{{"import", 1}, {"order", 2}, {"split", 1}, {"tempo", 1}})
        EXPECT_EQ(counter("feature.used", {{"feature", JSONValue(feature)}}), count) << feature;
    // counter() returns 0 when no row matches, so this holds only if the unknown name was dropped
    // and not counted as text.
    EXPECT_EQ(counter("feature.used", {{"feature", JSONValue("no such feature")}}), 0);
}

TEST_F(TelemetryFixture, TheDocumentsRecorderCountsStartsPlayedTimeAndTheGoalAtTenMinutes) {
    Telemetry telemetry(setup());
    TelemetryUsageRecorder recorder(telemetry);
    recorder.playbackStarted(12);
    recorder.played(0.5);
    EXPECT_DOUBLE_EQ(telemetry.playedSeconds(), 0.5);
    // The total is now 0.5 + 599.0 = 599.5 s. The last 0.5 s brings it to exactly 600, which
    // already reaches the goal, so the limit is inclusive. All these values are exact in binary,
    // so no rounding blurs the edge.
    recorder.played(599.0);
    AppTest::processFor(0.3);
    EXPECT_EQ(events("retention.conversion"), 0u) << "599.5 s is not yet ten minutes";
    recorder.played(0.5);
    ASSERT_TRUE(AppTest::processUntil([&] { return events("retention.conversion") == 1; }, 10));
    flush(telemetry);
    // 12 tracks fall into the bucket of up to 20.
    std::vector<JSONValue> histograms = rows("histograms");
    ASSERT_EQ(histograms.size(), 1u);
    // Compared as encoded text, so the order of the keys and the form of the numbers count too.
    EXPECT_EQ(Orvex::JSON::encode(histograms[0]),
              R"(["set.tracks",null,{"buckets":[[5,0],[10,0],[20,1],[40,0],[80,0],[160,0]],"count":1,"max":12,"min":12,"sum":12}])");
    EXPECT_EQ(total("playback.start"), 1);
    // The playing time may be spread over the background flush and the explicit one; total() adds
    // up the rows of both.
    EXPECT_DOUBLE_EQ(total("playback.seconds"), 600.0);
}
