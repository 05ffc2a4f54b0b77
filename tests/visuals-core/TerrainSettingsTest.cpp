/*
 * Checks terrain settings from stored text to drawn values. Text is parsed into a record that
 * keeps its numbers as read; limits apply only when drawn() combines the record with the signals
 * of a look. In between stands the table of targets, which ties each route to a setting, its range
 * and the strength of a full push. The drawing tests rely on that table and on the default routes,
 * so a change to either shows up in several tests here.
 */
#include "visuals-core/TerrainSettings.h"

#include <gtest/gtest.h>

namespace {

TerrainSettings terrainFrom(const std::string& text) { return JsonCoding::parse(text).get<TerrainSettings>(); }

// The signals are given in the order kick, lows, mids, highs, and the rest of the look keeps its
// defaults.
TerrainLook terrainLook(RouteSignals signals) {
    TerrainLook look;
    look.signals = signals;
    return look;
}

}  // namespace

TEST(TerrainSettings, JsonForm) {
    const TerrainSettings defaults;
    EXPECT_EQ(TerrainSettings(), defaults);

    TerrainSettings tilted;
    tilted.tilt = 30;
    TerrainSettings noRoutes;
    noRoutes.routes.clear();
    TerrainSettings stretched;
    stretched.fit = ScreenFit::stretch;
    TerrainSettings outOfRange;
    outOfRange.rows = -1e12f;
    outOfRange.distance = -3;
    // expected is a reference, so the records named above must outlive the table.
    struct Case { const char* json; const TerrainSettings& expected; };
    // An unknown or mistyped fit falls back to the default, and so does a routes value that is not
    // a list. A list is taken as a list even when its entries are unusable: the route with only a
    // source is dropped, which leaves no routes rather than the default ones.
    const Case cases[] = {
        {"{}", defaults},
        {R"({"tilt":30})", tilted},
        {R"({"tilt":30.0,"fit":null,"routes":null})", tilted},
        {R"({"fit":"cover"})", defaults},
        {R"({"fit":7})", defaults},
        {R"({"fit":"stretch"})", stretched},
        {R"({"routes":[]})", noRoutes},
        {R"({"routes":5})", defaults},
        {R"({"routes":[{"source":"lows"}]})", noRoutes},
        {R"({"rows":-1e12,"distance":-3})", outOfRange},  // stored as read
        {R"({"zoomLevel":"x"})", defaults},
    };
    for (const Case& c : cases) EXPECT_EQ(terrainFrom(c.json), c.expected) << c.json;

    // Numeric members are strict where fit and routes are lenient: text, a boolean or a number
    // beyond float, such as 1e39, rejects the whole record.
    for (const char* failing : {R"({"rows":"x"})", R"({"hue":1e39})", R"({"tilt":false})", "[]", "1"})
        EXPECT_THROW(terrainFrom(failing), JsonCoding::Failure) << failing;

    const Json written = defaults;
    EXPECT_EQ(written.size(), 13u);
    EXPECT_EQ(written.at("fit"), "fill");
    // The comparison is exact, in double. A float 1.03 merely widened would read 1.02999997 and
    // fail.
    EXPECT_EQ(written.at("zoom"), 1.03);
    EXPECT_EQ(terrainFrom(JsonCoding::write(written)), defaults);
    TerrainSettings changed = outOfRange;
    changed.routes.push_back(Route<TerrainTarget>(RouteSource::highs, TerrainTarget::rotation, RouteMotion::startOver, 0.003f));
    EXPECT_EQ(terrainFrom(JsonCoding::write(Json(changed))), changed);
}

TEST(TerrainTarget, KnobTable) {
    // Routes are stored under the target's own name, height, and not under that of the member it
    // drives, peakHeight.
    EXPECT_EQ(TerrainTarget::fromRawValue("height"), TerrainTarget(TerrainTarget::height));
    EXPECT_EQ(TerrainTarget::fromRawValue("peakHeight"), std::nullopt);
    // Each row ties a target to the member it changes, so a target wired to a neighbouring setting
    // is caught even when the ranges agree.
    struct Case { TerrainTarget target; float TerrainSettings::*setting; ClosedRange<float> range; bool isAngle; float fullPush; };
    const Case cases[] = {
        {TerrainTarget::height, &TerrainSettings::peakHeight, {0, 2}, false, 0.25f},
        {TerrainTarget::tilt, &TerrainSettings::tilt, {8, 85}, false, 0.1f},
        {TerrainTarget::rotation, &TerrainSettings::rotation, {0, 180}, true, 15},
        {TerrainTarget::rows, &TerrainSettings::rows, {16, 200}, false, 0.25f},
        {TerrainTarget::color, &TerrainSettings::color, {0, 1}, false, 0.5f},
        {TerrainTarget::hue, &TerrainSettings::hue, {0, 360}, true, 30},
        {TerrainTarget::brightness, &TerrainSettings::brightness, {0.2f, 2.5f}, false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.target.setting(), c.setting) << c.target.rawValue();
        EXPECT_EQ(c.target.range(), c.range) << c.target.rawValue();
        EXPECT_EQ(c.target.isAngle(), c.isAngle) << c.target.rawValue();
        EXPECT_EQ(c.target.fullPush(), c.fullPush) << c.target.rawValue();
    }
    // The table above holds seven targets; this loop also covers those without a row.
    for (const TerrainTarget& target : TerrainTarget::allCases) EXPECT_NE(target.setting(), nullptr) << target.rawValue();
    EXPECT_EQ(Route<TerrainTarget>::targets(RouteMotion::startOver).size(), 10u);

    const auto& routes = TerrainTarget::defaultRoutes();
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].source, RouteSource::lows);
    EXPECT_EQ(routes[0].target, TerrainTarget::height);
    EXPECT_EQ(routes[0].amount, 1.0f);
    EXPECT_EQ(routes[1].source, RouteSource::mids);
    EXPECT_EQ(routes[1].target, TerrainTarget::brightness);
    EXPECT_EQ(routes[1].amount, 0.4f);
}

TEST(TerrainSettings, DrawnWithPushesAndCaps) {
    const TerrainSettings defaults;
    const TerrainSettings lows = defaults.drawn(terrainLook({0, 2, 0, 0}));
    EXPECT_FLOAT_EQ(lows.peakHeight, 0.525f);
    // The default mids route has amount 0.4 and brightness a full push of 1, so a full signal
    // makes a push of 0.4.
    const TerrainSettings mids = defaults.drawn(terrainLook({0, 0, 1, 0}));
    EXPECT_FLOAT_EQ(mids.brightness, 1.68f);

    TerrainSettings plain;
    plain.routes.clear();
    EXPECT_EQ(plain.drawn(terrainLook({1, 1, 1, 1})), plain);
    // The limit holds for the stored value too: with no routes at all, 86 is drawn as 85.
    plain.tilt = 86;
    EXPECT_EQ(plain.drawn(TerrainLook{}).tilt, 85);

    TerrainSettings pushed;
    pushed.tilt = 80;
    pushed.rows = 190;
    pushed.color = 0.9f;
    pushed.glow = 0.9f;
    pushed.rotation = 170;
    // Tilt shows that a push scales with the stored value: adding 0.1 × 3 would give only 80.3,
    // yet the cap of 85 is reached. Rotation is an angle and adds degrees instead: 170 + 15 × 2 =
    // 200.
    pushed.routes = {
        Route<TerrainTarget>(RouteSource::kick, TerrainTarget::tilt, RouteMotion::push, 3),
        Route<TerrainTarget>(RouteSource::kick, TerrainTarget::rows, RouteMotion::push, 3),
        Route<TerrainTarget>(RouteSource::kick, TerrainTarget::color, RouteMotion::push, 3),
        Route<TerrainTarget>(RouteSource::kick, TerrainTarget::glow, RouteMotion::push, 3),
        Route<TerrainTarget>(RouteSource::kick, TerrainTarget::rotation, RouteMotion::push, 2),
        Route<TerrainTarget>(RouteSource::kick, TerrainTarget::brightness, RouteMotion::push, 3e38f),
    };
    const TerrainSettings capped = pushed.drawn(terrainLook({1, 0, 0, 0}));
    EXPECT_EQ(capped.tilt, 85);
    EXPECT_EQ(capped.rows, 200);
    EXPECT_EQ(capped.color, 1);
    EXPECT_EQ(capped.glow, 1);
    EXPECT_EQ(capped.rotation, 200);     // angles are not wrapped here
    EXPECT_EQ(capped.brightness, pushed.brightness);  // an infinite push draws the stored value
    EXPECT_EQ(capped.distance, pushed.distance);
    EXPECT_EQ(capped.routes, pushed.routes);
}
