/*
 * Checks how line settings are read from and written to JSON, and the tables behind the knobs.
 * Text goes through the parser and then the conversion to LineSettings, where a field either takes
 * its value, is clamped, falls back to its default or fails the whole record. LineTarget links a
 * knob's name to its settings field, range and push strength, and the writing tests rely on the
 * same names. The compiled-in configuration is compared with fixed values at the end.
 */
#include "visuals-core/LineSettings.h"
#include "visuals-core/VisualsConfig.h"

#include <gtest/gtest.h>

namespace {

// Parsing and conversion happen in one call, so a Failure from either step reaches the caller.
LineSettings lineSettingsFrom(const std::string& text) { return JsonCoding::parse(text).get<LineSettings>(); }

}  // namespace

TEST(LineSettings, ReadingIsLenientFieldByField) {
    const LineSettings defaults;
    EXPECT_EQ(lineSettingsFrom("{}"), defaults);
    EXPECT_EQ(LineSettings(), defaults);  // the default routes are made once per run

    struct Case { const char* json; LineSettings expected; };
    // Builds an expected record from the defaults with one change, so each case also checks that
    // all other fields were left alone.
    auto with = [&](auto change) {
        LineSettings settings;
        change(settings);
        return settings;
    };
    // Out-of-range values are treated by field: a point size of 5 is clamped to 2, while sketch 20
    // or space 9 falls back to the default. A trail of 0.95 stays as read, since its cap of 0.9
    // applies only when the formula is made.
    const Case cases[] = {
        {R"({"sketch":19})", with([](LineSettings& s) { s.sketch = 19; })},
        {R"({"sketch":0})", with([](LineSettings& s) { s.sketch = 0; })},
        {R"({"sketch":3.0})", with([](LineSettings& s) { s.sketch = 3; })},
        {R"({"sketch":20})", defaults},
        {R"({"sketch":-1})", defaults},
        {R"({"sketch":null})", defaults},
        // Whole numbers beyond the 64-bit range name no sketch either: only the sketch goes.
        {R"({"sketch":18446744073709551616,"hue":30})", with([](LineSettings& s) { s.hue = 30; })},
        {R"({"sketch":-9223372036854775809})", defaults},
        {R"({"sketch":1e30})", defaults},
        {R"({"sketch":-1e300})", defaults},
        {R"({"pointSize":5})", with([](LineSettings& s) { s.pointSize = 2; })},
        {R"({"pointSize":0.1})", with([](LineSettings& s) { s.pointSize = 0.25f; })},
        {R"({"trail":0.95})", with([](LineSettings& s) { s.trail = 0.95f; })},
        {R"({"hue":720,"tilt":-400})", with([](LineSettings& s) { s.hue = 720; s.tilt = -400; })},  // stored as read
        {R"({"fit":"fill"})", with([](LineSettings& s) { s.fit = ScreenFit::fill; })},
        {R"({"fit":"cover"})", defaults},
        {R"({"fit":2})", defaults},
        {R"({"space":7})", with([](LineSettings& s) { s.space = LineSpace::tesseract; })},
        {R"({"space":2.0})", with([](LineSettings& s) { s.space = LineSpace::echo; })},
        {R"({"space":9})", defaults},
        {R"({"space":-1})", defaults},
        {R"({"space":2.5})", defaults},
        {R"({"space":"echo"})", defaults},
        {R"({"routes":[]})", with([](LineSettings& s) { s.routes.clear(); })},
        {R"({"routes":"all"})", defaults},
        {R"({"routes":{}})", defaults},
        {R"({"unknown":true})", defaults},
    };
    for (const Case& c : cases) EXPECT_EQ(lineSettingsFrom(c.json), c.expected) << c.json;
}

TEST(LineSettings, ReadingFailsOnlyForWrongNumbersAndNonObjects) {
    // A wrong type in a number field fails the record, unlike in fit, space or routes. In the case
    // with 1e30 the sketch alone would be dropped, but reading goes on to the hue, whose text
    // fails. 1e39 is a valid JSON number beyond the float range.
    const char* failing[] = {
        "[]", "5", "null", R"("settings")",
        R"({"sketch":"3"})", R"({"sketch":1.5})", R"({"sketch":true})", R"({"sketch":1e30,"hue":"x"})",
        R"({"hue":"x"})", R"({"hue":1e39})", R"({"hue":true})", R"({"trail":[0.5]})", R"({"echo":{}})",
    };
    for (const char* json : failing) EXPECT_THROW(lineSettingsFrom(json), JsonCoding::Failure) << json;
}

TEST(LineSettings, WritingAndReadingBack) {
    const Json defaults = LineSettings();
    // An unset sketch leaves its key out, so reading the record back leaves it unset again.
    EXPECT_FALSE(defaults.contains("sketch"));
    EXPECT_EQ(defaults.at("fit"), "fit");
    EXPECT_EQ(defaults.at("space"), 0);
    // Widened to double, 0.65f is about 0.64999998 and would not equal 0.65, so the float must be
    // written by its shortest decimal.
    EXPECT_EQ(defaults.at("scale"), 0.65);  // the float's shortest form
    EXPECT_EQ(defaults.at("routes").size(), 3u);
    // A field added to the written form, or lost from it, changes this count.
    EXPECT_EQ(defaults.size(), 21u);

    LineSettings changed;
    changed.sketch = 12;
    changed.space = LineSpace::relief;
    changed.fit = ScreenFit::stretch;
    changed.hue = 123.456f;
    // The amount lies inside the walking range of 0.0005 to 0.02; one outside it would be clamped
    // on reading and the round trip would not be equal.
    changed.routes.push_back(Route<LineTarget>(RouteSource::highs, LineTarget::orbit, RouteMotion::backAndForth, 0.0123f));
    for (const LineSettings& settings : {LineSettings(), changed})
        EXPECT_EQ(lineSettingsFrom(JsonCoding::write(Json(settings))), settings);
}

TEST(LineTarget, KnobTable) {
    EXPECT_EQ(LineTarget::fromRawValue("time"), LineTarget(LineTarget::time));
    // Names are matched with their case, so stored names must keep their exact spelling.
    EXPECT_EQ(LineTarget::fromRawValue("Time"), std::nullopt);
    ASSERT_EQ(LineTarget::allCases.size(), 18u);
    EXPECT_EQ(LineTarget::allCases.back(), LineTarget::echo);

    // The setting is a pointer to the field a knob moves, null for time, which has no stored
    // value. The full push is the change at signal 1 and amount 1, such as 45 degrees for the
    // phase.
    struct Case { LineTarget target; float LineSettings::*setting; ClosedRange<float> range; bool isAngle; float fullPush; };
    const Case cases[] = {
        {LineTarget::time, nullptr, {0.25f, 2}, false, 1.5f},
        {LineTarget::scale, &LineSettings::scale, {0.1f, 2.5f}, false, 0.04f},
        {LineTarget::phase, &LineSettings::phase, {-180, 180}, true, 45},
        {LineTarget::rotation, &LineSettings::rotation, {-180, 180}, true, 8},
        {LineTarget::color, &LineSettings::color, {0, 1}, false, 0.5f},
        {LineTarget::hue, &LineSettings::hue, {0, 360}, true, 30},
        {LineTarget::trail, &LineSettings::trail, {0, 0.9f}, false, 0.5f},
        {LineTarget::orbit, &LineSettings::orbit, {-180, 180}, true, 30},
        {LineTarget::echo, &LineSettings::echo, {0.05f, 1}, false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.target.setting(), c.setting) << c.target.rawValue();
        EXPECT_EQ(c.target.range(), c.range) << c.target.rawValue();
        EXPECT_EQ(c.target.isAngle(), c.isAngle) << c.target.rawValue();
        EXPECT_EQ(c.target.fullPush(), c.fullPush) << c.target.rawValue();
    }
    // Every other target moves the field of its own name.
    const LineSettings probe;
    // Looks up each knob's name in the written record and compares it with the field its pointer
    // reaches, which ties the JSON keys to the knob table.
    for (const LineTarget& target : LineTarget::allCases) {
        if (!target.setting()) continue;
        const Json written = probe;
        EXPECT_EQ(written.at(std::string(target.rawValue())), BodyJson::wireFloat(probe.*target.setting())) << target.rawValue();
    }

    const auto& routes = LineTarget::defaultRoutes();
    // Stops the test here if the size is wrong, because the lines below index the routes directly.
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes[0].source, RouteSource::kick);
    EXPECT_EQ(routes[0].target, LineTarget::time);
    EXPECT_EQ(routes[1].target, LineTarget::scale);
    EXPECT_EQ(routes[1].amount, 0.6f);
    EXPECT_EQ(routes[2].source, RouteSource::mids);
    EXPECT_EQ(routes[2].target, LineTarget::brightness);
    for (const auto& route : routes) EXPECT_EQ(route.motion, RouteMotion::push);
    // Echo is drawn in six layers, a sphere in a single one.
    EXPECT_EQ(LineSpace(LineSpace::echo).layers(), 6);
    EXPECT_EQ(LineSpace(LineSpace::sphere).layers(), 1);
}

TEST(VisualsConfig, CompiledInValues) {
    // A changed default has to be changed here as well. The second call at the end must give an
    // equal configuration.
    const VisualsConfig config = VisualsConfig::current();
    EXPECT_EQ(config.feed.reconnectInterval, 1.0);
    EXPECT_EQ(config.render.framesPerSecond, 60);
    EXPECT_EQ(config.render.latencyCompensation, 0.0);
    EXPECT_EQ(config.render.sharingSize, (VisualsConfig::Size{1920, 1080}));
    EXPECT_EQ(VisualsConfig::current(), config);
}
