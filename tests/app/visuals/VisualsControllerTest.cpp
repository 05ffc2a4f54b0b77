// The visuals controller without output: its stored settings, effect switching, per-frame
// steps, live values and the feed's bar.
#include "app/visuals/FiniteUniforms.h"
#include "app/visuals/VisualsTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

using namespace VisualsTest;

namespace {

class ControllerSettings : public VisualsFixture {};

// A show of one 64-bar track at 120 BPM (2 s a bar) from bar 0.
ShowTimeline oneTrackShow(double bpm = 120) {
    std::vector<ShowTrack> tracks;
    tracks.emplace_back(Uuid::random(), "Only", std::nullopt, std::nullopt, std::nullopt, 0, 64, 0, std::vector<ShowSection>{},
                        std::vector<float>(64, 1.0f));
    return ShowTimeline(bpm, 64, std::move(tracks));
}

// Builds a feed state in which currentTime is the position in the show and hostTime the clock
// reading it belongs to. Levels are set just for a sounding state, so a paused one carries none.
FeedState stateAt(double currentTime, bool sounding, double hostTime) {
    FeedState state;
    state.isSounding = sounding;
    state.currentTime = currentTime;
    state.hostTime = hostTime;
    if (sounding) state.levels = FeedLevels{0.6f, 0.4f, 0.2f};
    return state;
}

}  // namespace

TEST_F(ControllerSettings, FirstStartHasDefaultsEffectOffAndNoOutput) {
    VisualsController controller(setup(true));
    EXPECT_EQ(controller.settings(), TerrainSettings());
    EXPECT_EQ(controller.lineSettings(), LineSettings());
    EXPECT_EQ(controller.universeSettings(), UniverseSettings());
    EXPECT_EQ(controller.effect(), VisualsEffect::off);
    EXPECT_FALSE(controller.isOutputShown());
    EXPECT_EQ(controller.outputSize(), QSizeF(16, 9));
    EXPECT_EQ(controller.intensity(), 1.0f);
    EXPECT_FALSE(controller.live() || controller.terrainLive() || controller.universeLive());
    // A record written during loading would fix today's defaults in the store before the user had
    // changed anything.
    EXPECT_FALSE(defaults->contains(VisualsController::linesKey)) << "loading writes nothing back";
}

TEST_F(ControllerSettings, DefaultTargetIsTheFirstScreenThatIsNotTheMainOne) {
    const VisualsScreen left = screenNamed(QStringLiteral("DP-1"), {0, 0, 320, 180});
    const VisualsScreen right = screenNamed(QStringLiteral("HDMI-1"), {320, 0, 320, 180});
    const VisualsScreen third = screenNamed(QStringLiteral("HDMI-2"), {640, 0, 320, 180});
    struct Case {
        const char* what;
        std::vector<VisualsScreen> screens;
        // The main screen is optional because there may be no screen at all.
        std::optional<std::uint32_t> main;
        OutputTarget expected;
    };
    // A single screen is also the main one, so the output falls back to a window. When the main
    // screen comes second, the one before it is taken: the choice goes by which screen is main and
    // not by its place in the list.
    const Case cases[] = {
        {"no screen", {}, std::nullopt, OutputTarget::window()},
        {"one screen", {left}, left.displayID, OutputTarget::window()},
        {"main first", {left, right, third}, left.displayID, OutputTarget::display(right.displayID)},
        {"main second", {left, right}, right.displayID, OutputTarget::display(left.displayID)},
    };
    for (const Case& c : cases) {
        screens->screens = c.screens;
        screens->main = c.main;
        // The target is chosen while the controller is constructed, so the screens are set first
        // and each case gets a controller of its own.
        VisualsController controller(setup(false));
        EXPECT_EQ(controller.target(), c.expected) << c.what;
        EXPECT_EQ(controller.screens(), c.screens) << c.what;
    }
}

namespace {

// Six routes of the user's own on the universe, none of them a default one.
const char* const customUniverseRoutes =
    R"([{"id":"6F9619FF-8B86-4011-B42D-00C04FC964F0","source":"kick","target":"tilt","motion":"push","amount":0.5},)"
    R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964F1","source":"lows","target":"orbit","motion":"push","amount":1},)"
    R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964F2","source":"mids","target":"hue","motion":"push","amount":2},)"
    R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964F3","source":"highs","target":"trail","motion":"push","amount":0.5},)"
    R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964F4","source":"kick","target":"spin","motion":"push","amount":1.5},)"
    R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964F5","source":"lows","target":"depth","motion":"push","amount":0.8}])";

// The stored record of `key` as JSON text, as the controller wrote it.
std::string storedText(const UserDefaults& defaults, const QString& key) { return defaults.data(key).value_or(QByteArray()).toStdString(); }

}  // namespace

// One bad knob (or anything else that cannot be read) costs only itself: it takes its default,
// the rest of the record keeps its stored values, and what could not be read is counted, said
// on standard error and kept stored as it was through an edit and a restart, until the user
// sets that very setting.
TEST_F(ControllerSettings, WhatCannotBeReadTakesItsDefaultAndStaysStoredThroughAnEditAndARestart) {
    const std::string goodRoute = R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964FF","source":"kick","target":"hue","motion":"push","amount":1})";
    // Four of these values have the wrong type. 1e308 is a proper JSON number but too large for a
    // 32-bit float, where it would become infinity.
    for (const char* badKnob : {R"("bright")", "1e308", "true", "[1.5]", R"({"value":2})"}) {
        SCOPED_TRACE(badKnob);
        const std::string universe = std::string(R"({"space":"volume","tilt":45,"zoom":1.5,"brightness":)") + badKnob +
                                     R"(,"routes":)" + customUniverseRoutes + "}";
        // Six entries of this record cannot be read: the four values of sketch, hue, fit and
        // space, and the two routes after the good one. The scale and the good route must survive
        // next to them.
        const std::string lines = R"({"sketch":"seven","hue":"red","fit":"wide","space":9,"scale":1.5,"routes":[)" + goodRoute +
                                  R"(,5,{"id":"x"}]})";
        // Two entries fail here: the number of rows, which does not fit a float, and the routes,
        // which are text where a list belongs.
        const std::string terrain = R"({"rows":1e308,"tilt":30,"routes":"none"})";
        defaults->set(VisualsController::universeKey, QByteArray::fromStdString(universe));
        defaults->set(VisualsController::linesKey, QByteArray::fromStdString(lines));
        defaults->set(VisualsController::terrainKey, QByteArray::fromStdString(terrain));

        // The messages are written while the settings load, so the constructor is the part that
        // has to run inside the capture.
        testing::internal::CaptureStderr();
        auto controller = std::make_unique<VisualsController>(setup(false));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("1 stored setting(s) or route(s) of the universe visual could not be read"), std::string::npos) << said;
        EXPECT_NE(said.find("6 stored setting(s) or route(s) of the lines visual could not be read"), std::string::npos) << said;
        EXPECT_NE(said.find("2 stored setting(s) or route(s) of the terrain visual could not be read"), std::string::npos) << said;
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::universe), 1u);
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::lines), 6u);
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::terrain), 2u);
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::off), 0u);
        EXPECT_EQ(storedText(*defaults, VisualsController::universeKey), universe) << "loading writes nothing back";

        UniverseSettings expected;
        // The six routes are read by the same from_json as the stored record, which gives them the
        // same ids. Knobs that are absent from this text keep their defaults, so the stored ones
        // are set by hand below, and brightness is left at its default.
        from_json(JsonCoding::parse(R"({"routes":)" + std::string(customUniverseRoutes) + "}"), expected);
        expected.space = UniverseSpace::volume;
        expected.tilt = 45;
        expected.zoom = 1.5f;
        EXPECT_EQ(controller->universeSettings(), expected) << "all but the bad knob as stored, the knob as its default";
        const LineSettings& line = controller->lineSettings();
        EXPECT_EQ(line.sketch, std::nullopt);
        EXPECT_EQ(line.hue, LineSettings().hue);
        EXPECT_EQ(line.scale, 1.5f);
        // Bad routes are dropped one at a time, without taking the readable one along.
        ASSERT_EQ(line.routes.size(), 1u);
        EXPECT_EQ(controller->settings().rows, TerrainSettings().rows);
        EXPECT_EQ(controller->settings().tilt, 30.0f);
        // Routes that are no list at all count as one unreadable setting and give the default
        // routes, not an empty list.
        EXPECT_EQ(controller->settings().routes, TerrainSettings().routes);

        // An edit of another knob keeps the bad one stored as it was, and a restart reads the
        // record as it was edited.
        expected.hue = 90;
        controller->setUniverseSettings(expected);
        // A copy is needed, since line refers to the controller's own settings and changes with
        // them.
        LineSettings editedLines = line;
        editedLines.glow = 0.25f;
        controller->setLineSettings(editedLines);
        TerrainSettings editedTerrain = controller->settings();
        editedTerrain.glow = 0.75f;
        controller->setSettings(editedTerrain);
        const Json stored = JsonCoding::parse(storedText(*defaults, VisualsController::universeKey));
        // The stored value is compared as JSON, so spacing may differ but the type and content of
        // the bad value may not. Writing the default 'brightness' over it would fail here.
        EXPECT_EQ(stored["brightness"], JsonCoding::parse(badKnob));
        EXPECT_EQ(stored["routes"].size(), 6u);
        const Json storedLines = JsonCoding::parse(storedText(*defaults, VisualsController::linesKey));
        // The four unreadable values must still be under their own keys, next to the edited glow.
        for (const char* key : {"sketch", "hue", "fit", "space"})
            EXPECT_EQ(storedLines[key], JsonCoding::parse(lines)[key]) << key;
        // The unreadable routes are written after the readable ones and in their old order, which
        // here gives back the original list.
        EXPECT_EQ(storedLines["routes"], JsonCoding::parse("[" + goodRoute + R"(,5,{"id":"x"}])"));
        // The terrain's routes are now written as a list of the default ones, so the text that
        // stood in their place is kept as the last entry of that list.
        EXPECT_EQ(JsonCoding::parse(storedText(*defaults, VisualsController::terrainKey))["routes"].back(), "none");

        // The new controller has finished loading before the old one is destroyed, so what it
        // reads was written by the edits and not by the old one's destruction.
        controller = std::make_unique<VisualsController>(setup(false));
        EXPECT_EQ(controller->universeSettings(), expected);
        EXPECT_EQ(controller->lineSettings(), editedLines);
        EXPECT_EQ(controller->settings(), editedTerrain);
        // The counts are the same as on the first start: the kept values are found again, neither
        // lost nor counted twice.
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::universe), 1u);
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::lines), 6u);
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::terrain), 2u);

        // Setting the knob itself replaces what was stored for it.
        expected.brightness = 2;
        // The knob now differs from what the controller held, which marks it as set by the user.
        // The hue edit above left the knob alone and so did not clear the count.
        controller->setUniverseSettings(expected);
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::universe), 0u);
        // A further restart shows that the bad value is gone from the store as well, not just from
        // the running controller's count.
        controller = std::make_unique<VisualsController>(setup(false));
        EXPECT_EQ(controller->universeSettings(), expected);
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::universe), 0u);
    }
}

// A stored value that is no record at all gives the defaults and is kept whole, as text under
// "unreadable", through an edit and a restart.
TEST_F(ControllerSettings, AStoredValueThatIsNoRecordIsKeptAsTextThroughAnEditAndARestart) {
    // The brackets nest 100,000 deep. A reader that calls itself for every level could run out of
    // stack on this, so the case must end as an unreadable record and not as a crash.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* what;
        QVariant stored;
        std::string kept;
    };
    // The kept text is the stored one wherever it can be. JSON text must be UTF-8, so the lone
    // byte E4 is replaced by the replacement character, the bytes EF BF BD. A value stored as a
    // map and not as bytes is kept as its compact JSON text.
    const Case cases[] = {
        {"a comma missing", QByteArray(R"({"tilt":30 "zoom":2})"), R"({"tilt":30 "zoom":2})"},
        {"not JSON", QByteArray("lines?"), "lines?"},
        {"another value", QByteArray("[1,2]"), "[1,2]"},
        {"nested without end", QByteArray::fromStdString(R"({"tilt":30,"routes":)" + deep + "}"), R"({"tilt":30,"routes":)" + deep + "}"},
        {"text that is not UTF-8", QByteArray("{\"tilt\":\"Ger\xE4t\" \"zoom\":2}"), "{\"tilt\":\"Ger\xEF\xBF\xBDt\" \"zoom\":2}"},
        {"text, not data", QVariant(QStringLiteral("tilt 30")), "tilt 30"},
        {"an object in the file itself", QVariant(QVariantMap{{QStringLiteral("tilt"), 30}}), R"({"tilt":30})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        defaults->set(VisualsController::terrainKey, c.stored);
        testing::internal::CaptureStderr();
        auto controller = std::make_unique<VisualsController>(setup(false));
        // The message is taken and discarded here, because the count below already tells that the
        // record was not read.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(controller->settings(), TerrainSettings());
        // The record counts as one unreadable item however many settings it may have held.
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::terrain), 1u);

        TerrainSettings edited;
        edited.hue = 45;
        controller->setSettings(edited);
        // The comparison sits inside EXPECT_TRUE, which does not print both sides when it fails;
        // in the nested case each side is over 200,000 characters long.
        EXPECT_TRUE(JsonCoding::parse(storedText(*defaults, VisualsController::terrainKey))["unreadable"] == c.kept);
        testing::internal::CaptureStderr();
        controller = std::make_unique<VisualsController>(setup(false));
        testing::internal::GetCapturedStderr();
        // After the edit the stored value is a proper record with the old text beside it, so the
        // edited hue is read back while the text still counts as left out.
        EXPECT_EQ(controller->settings(), edited);
        EXPECT_EQ(controller->leftOutCount(VisualsEffect::terrain), 1u);
        // Saving once more must copy the kept text as it stands. Wrapping it again would make the
        // record grow with every save.
        controller->setSettings(edited);
        EXPECT_TRUE(JsonCoding::parse(storedText(*defaults, VisualsController::terrainKey))["unreadable"] == c.kept)
            << "kept once, as it was";
    }
}

TEST_F(ControllerSettings, StoredKnobsAreBroughtIntoTheirRangesAndDrawFiniteFrames) {
    // Here the values have the right type but lie outside their ranges, so they are moved to the
    // nearest limit and not replaced by defaults: a tilt of −400 becomes −80 and a trail of 0.95
    // becomes 0.9.
    const QByteArray lines = R"({"scale":3e38,"tilt":-400,"brightness":-5,"trail":0.95,"space":3})";
    // 3e38 still fits a 32-bit float, whose largest value is about 3.4e38, but doubling it would
    // give infinity. That is why the limits have to be applied before a frame is computed.
    const QByteArray terrain = R"({"zoom":3e38,"distance":3e38,"rows":0})";
    const QByteArray universe = R"({"zoom":3e38,"particles":1e9,"tilt":90,"space":"volume"})";
    defaults->set(VisualsController::linesKey, lines);
    defaults->set(VisualsController::terrainKey, terrain);
    defaults->set(VisualsController::universeKey, universe);

    VisualsController controller(setup(false));
    const LineSettings& line = controller.lineSettings();
    EXPECT_EQ(line.scale, 2.5f);
    EXPECT_EQ(line.tilt, -80.0f);
    EXPECT_EQ(line.brightness, 0.2f);
    EXPECT_EQ(line.trail, 0.9f);
    EXPECT_EQ(line.space, LineSpace::sphere) << "the rest as stored";
    EXPECT_EQ(controller.settings().zoom, 3.0f);
    EXPECT_EQ(controller.settings().distance, 15.0f);
    EXPECT_EQ(controller.settings().rows, 16.0f);
    EXPECT_EQ(controller.universeSettings().zoom, 4.0f);
    // The stored 1e9 is cut to the same 32768 that limits the particles drawn.
    EXPECT_EQ(controller.universeSettings().particles, 32768.0f);
    EXPECT_EQ(controller.universeSettings().tilt, 80.0f);
    EXPECT_EQ(defaults->data(VisualsController::linesKey), lines) << "loading writes nothing back";

    LineFrameState lineFrames;
    TerrainFrameState terrainFrames;
    UniverseFrameState universeFrames;
    // Several frames are needed because the frame states carry values from one frame to the next,
    // so a bad number could first appear after the first frame.
    for (int frame = 0; frame < 3; ++frame) {
        clock->now += 1.0 / 60;
        // No result from firstNonFinite means that it found no infinity or NaN among the values of
        // the frame.
        EXPECT_EQ(FiniteUniforms::firstNonFinite(lineFrames.advance(controller.currentLineFrame(), 320, 180, clock->now, std::nullopt)),
                  std::nullopt);
        EXPECT_EQ(FiniteUniforms::firstNonFinite(terrainFrames.advance(controller.currentTerrainFrame(), 320, 180, std::nullopt, clock->now)),
                  std::nullopt);
        EXPECT_EQ(FiniteUniforms::firstNonFinite(universeFrames.advance(controller.currentUniverseFrame(), 320, 180, clock->now)),
                  std::nullopt);
    }
}

TEST_F(ControllerSettings, EveryAssignmentIsSavedButOnlyAChangeNotifies) {
    VisualsController controller(setup(false));
    QSignalSpy terrainChanged(&controller, &VisualsController::settingsChanged);
    QSignalSpy universeChanged(&controller, &VisualsController::universeSettingsChanged);

    // The record is equal to the current one, so this separates saving, which happens, from
    // notifying, which does not.
    controller.setSettings(controller.settings());
    EXPECT_TRUE(defaults->contains(VisualsController::terrainKey)) << "an equal record is written all the same";
    EXPECT_EQ(terrainChanged.count(), 0);

    TerrainSettings tilted = controller.settings();
    tilted.tilt = 30;
    controller.setSettings(tilted);
    EXPECT_EQ(terrainChanged.count(), 1);
    EXPECT_EQ(storedRecord(VisualsController::terrainKey).value(QStringLiteral("tilt")).toDouble(), 30);

    // A record JSON cannot hold takes its key away, so the next start uses the defaults.
    UniverseSettings broken = controller.universeSettings();
    broken.zoom = std::nanf("");
    // Writing a good record first makes sure the key exists, so its absence afterwards means it
    // was removed. The record is equal to the current one and adds no notice, which leaves the
    // single notice below to the broken one.
    controller.setUniverseSettings(controller.universeSettings());
    ASSERT_TRUE(defaults->contains(VisualsController::universeKey));
    // JSON has no way to write NaN. Keeping the earlier record instead would bring back settings
    // that the user had since replaced.
    controller.setUniverseSettings(broken);
    EXPECT_FALSE(defaults->contains(VisualsController::universeKey));
    EXPECT_EQ(universeChanged.count(), 1);

    QSignalSpy intensityChanged(&controller, &VisualsController::intensityChanged);
    // The intensity starts at 1, so this call changes nothing and the one notice comes from the
    // call with 1.5.
    controller.setIntensity(1.0f);
    controller.setIntensity(1.5f);
    EXPECT_EQ(intensityChanged.count(), 1);
    EXPECT_FALSE(defaults->contains(QStringLiteral("intensity"))) << "intensity is not saved";
}

TEST_F(ControllerSettings, SwitchingEffectsCountsEachVisualShown) {
    VisualsController controller(setup(false));
    QSignalSpy effectChanged(&controller, &VisualsController::effectChanged);
    struct Step {
        VisualsEffect effect;
        int counted;  // "vfx" uses after the step
        int notices;  // effect changes after the step
    };
    // The counts are running totals for one controller, so the order of the steps matters.
    // Changing to a visual raises both numbers, while changing to off raises the notices alone and
    // leaves the uses at 3.
    const Step steps[] = {
        {VisualsEffect::lines, 1, 1},    {VisualsEffect::lines, 1, 1},  // the current effect again does nothing
        {VisualsEffect::universe, 2, 2}, {VisualsEffect::terrain, 3, 3},
        {VisualsEffect::off, 3, 4},      {VisualsEffect::off, 3, 4},
    };
    for (const Step& step : steps) {
        controller.setEffect(step.effect);
        EXPECT_EQ(controller.effect(), step.effect);
        EXPECT_EQ(uses->count("vfx"), step.counted) << step.effect.rawValue();
        EXPECT_EQ(effectChanged.count(), step.notices) << step.effect.rawValue();
    }
    EXPECT_FALSE(controller.isOutputShown()) << "made without output";
}

TEST_F(ControllerSettings, EachVisualMeasuresItsOwnFrameTime) {
    UniverseSettings still;
    // Routes could change the speed with the sound, and the flow time would then no longer be
    // speed times elapsed time.
    still.routes.clear();  // the simulation runs at its plain speed
    VisualsController controller(setup(false));
    controller.setUniverseSettings(still);

    // This frame also sets the time from which the next universe frame is measured.
    EXPECT_EQ(controller.currentUniverseFrame().look.flowTime, 0.0f) << "the first frame lasts 0 s";
    // The loop runs 601 times, which gives the 10 + 1/60 s expected below.
    for (int frame = 0; frame <= 600; ++frame) {  // 10 s on the lines
        clock->now += 1.0 / 60;
        // Frames of the lines must not move the universe's own time. With one shared time the
        // universe would see almost no time pass on its return.
        controller.currentLineFrame();
    }
    const UniverseFrame back = controller.currentUniverseFrame();
    // The elapsed time is not cut to some longest frame, so the flow continues as if the universe
    // had been shown throughout.
    EXPECT_NEAR(back.look.flowTime, still.speed * (10 + 1.0 / 60), 1e-3) << "the whole time away counts";
}

TEST_F(ControllerSettings, LiveValuesArePublishedAtMostFifteenTimesASecondAcrossTheVisuals) {
    VisualsController controller(setup(false));
    QSignalSpy lineLive(&controller, &VisualsController::liveChanged);
    EXPECT_FALSE(controller.universeRules());

    // Fifteen times a second means at least 1/15 s ≈ 0.067 s between publications, and the visuals
    // share this one limit.
    controller.currentLineFrame();
    EXPECT_TRUE(controller.live()) << "the first frame publishes at once";
    EXPECT_EQ(lineLive.count(), 1);

    clock->now += 0.05;
    // This frame comes too early to publish. It does not restart the wait either: the terrain's
    // frame 0.02 s later is measured from the lines' publication, 0.07 s back, and goes through.
    controller.currentUniverseFrame();
    EXPECT_FALSE(controller.universeLive()) << "0.05 s after the lines' publication";
    EXPECT_TRUE(controller.universeRules()) << "the rules are known from the first universe frame";
    clock->now += 0.02;
    controller.currentTerrainFrame();
    EXPECT_TRUE(controller.terrainLive()) << "0.07 s after";
    clock->now += 0.06;
    controller.currentUniverseFrame();
    EXPECT_FALSE(controller.universeLive()) << "0.06 s after the terrain's publication";
    // Together with the 0.06 s before, this makes 0.07 s since the terrain published, which is
    // just over the limit.
    clock->now += 0.01;
    controller.currentUniverseFrame();
    EXPECT_TRUE(controller.universeLive());
}

TEST_F(ControllerSettings, NowPlayingFollowsTheFeed) {
    // The feed is declared before the controller, so it is destroyed after it and outlives its
    // reader.
    ServedFeed feed(runtimePath("feed.sock"));
    VisualsController controller(setup(false));
    EXPECT_FALSE(controller.nowPlaying()) << "no show nor state yet";

    const ShowTimeline show = oneTrackShow();  // 2 s a bar
    struct Case {
        const char* what;
        double bpm;
        FeedState state;
        std::optional<std::int64_t> bar;
    };
    const double now = clock->now;
    // A paused 9 s is 4.5 bars, so bar 4. The sounding state was taken 4 s ago, so it stands at 13
    // s, or 6.5 bars, which is bar 6. Bars are rounded down, so −0.1 becomes −1 and not 0. Adding
    // 1.7e308 s of running time to 1.7e308 exceeds the largest double and gives infinity. The last
    // case would be around 4e307 bars, far beyond a 64-bit integer, and converting that would be
    // undefined.
    const Case cases[] = {
        {"paused: the current time as it is", 120, stateAt(9.0, false, now - 50), 4},
        {"sounding: runs on with the host clock", 120, stateAt(9.0, true, now - 4), 6},
        {"-0.1 bar is bar -1", 120, stateAt(-0.2, false, now), -1},
        {"a time that is no number", 120, stateAt(1.7e308, true, now - 1.7e308), std::nullopt},
        {"a bar past 64 bits", 1e300, stateAt(1e10, false, now), std::nullopt},
    };
    for (const Case& c : cases) {
        // The case changes the tempo on a copy, so the following cases start again from 120 BPM.
        ShowTimeline shown = show;
        shown.bpm = c.bpm;
        ASSERT_TRUE(feed.publish(controller, shown, c.state)) << c.what;
        const auto playing = controller.nowPlaying();
        // Whether there is a result must agree before its bar can be read, hence the stop on a
        // mismatch.
        ASSERT_EQ(playing.has_value(), c.bar.has_value()) << c.what;
        if (!playing) continue;
        EXPECT_EQ(playing->bar, *c.bar) << c.what;
        // Before the show begins there is a bar but no track, as with bar −1. The one track covers
        // bars 0 to 63.
        EXPECT_EQ(playing->track.has_value(), *c.bar >= 0 && *c.bar < 64) << c.what;
    }
    // A time alone is not enough, since the tempo and the tracks come from the show.
    ASSERT_TRUE(feed.publish(controller, std::nullopt, stateAt(9.0, false, now)));
    EXPECT_FALSE(controller.nowPlaying()) << "a state without a show";
}

TEST_F(ControllerSettings, WalksAreWrittenAtMostOnceASecondAndAtQuit) {
    ServedFeed feed(runtimePath("feed.sock"));
    LineSettings walking;
    // This route keeps moving the hue while the lows sound, so the settings change by themselves
    // without the user touching a knob.
    walking.routes = {Route<LineTarget>(RouteSource::lows, LineTarget::hue, RouteMotion::startOver, 0.05f)};
    // The record is stored before the controller exists, so the route arrives by loading and the
    // write counting starts from a known record.
    defaults->set(VisualsController::linesKey, QByteArray::fromStdString(JsonCoding::write(Json(walking))));
    VisualsController controller(setup(false));
    // The state has to be sounding, because stateAt gives levels to no other state and the route
    // needs the lows.
    ASSERT_TRUE(feed.publish(controller, oneTrackShow(), stateAt(10, true, clock->now)));

    QSignalSpy changed(&controller, &VisualsController::lineSettingsChanged);
    int writes = 0;
    double lastWritten = storedRecord(VisualsController::linesKey).value(QStringLiteral("hue")).toDouble();
    // The clock moves on at the end of the pass, so the 181 frames lie at 0 to 3 s inclusive.
    for (int frame = 0; frame <= 180; ++frame) {  // 3 s
        controller.currentLineFrame();
        const double written = storedRecord(VisualsController::linesKey).value(QStringLiteral("hue")).toDouble();
        // A write is recognised by a changed hue in the store, which works because the walk has
        // moved the hue between two writes.
        if (written != lastWritten) ++writes;
        lastWritten = written;
        clock->now += 1.0 / 60;
    }
    EXPECT_GT(changed.count(), 150) << "the walk moved the knob in nearly every frame";
    // At one write a second, 3 s hold about three. The bounds leave room for one at the very start
    // and for where the last one falls.
    EXPECT_GE(writes, 2);
    EXPECT_LE(writes, 4);
    // This also prepares the last check: with nothing left unwritten, the write at quit could be
    // missing without being noticed.
    EXPECT_NE(lastWritten, controller.lineSettings().hue) << "the last moves are not written yet";

    // The signal is private to QCoreApplication, so it is raised by name. The application itself
    // does not quit, and the controller is still there to be compared with the store.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    EXPECT_FLOAT_EQ(storedRecord(VisualsController::linesKey).value(QStringLiteral("hue")).toDouble(), controller.lineSettings().hue);
}
