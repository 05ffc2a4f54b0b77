/*
 * Checks the particle universe from stored settings to the rules, clocks and camera of a frame.
 * Seeds, fixed or hashed from track ids, become tables of rules, and the scene blends between two
 * of them as tracks change. Scene, glide and space fade keep state between calls, so their tests
 * depend on the order of the follow calls and on the time step given to each. Most of those tests
 * use a fresh object per case for that reason.
 */
#include "VisualsTestSupport.h"
#include "visuals-core/LineSketch.h"
#include "visuals-core/UniverseCamera.h"
#include "visuals-core/UniverseGlide.h"
#include "visuals-core/UniverseRules.h"
#include "visuals-core/UniverseScene.h"
#include "visuals-core/UniverseSettings.h"
#include "visuals-core/UniverseSpaceFade.h"

#include <gtest/gtest.h>

#include <cmath>

using VisualsTest::idOf;

namespace {

UniverseSettings universeFrom(const std::string& text) { return JsonCoding::parse(text).get<UniverseSettings>(); }

UniverseLook universeLook(RouteSignals signals) {
    UniverseLook look;
    look.signals = signals;
    return look;
}

// tracks names the outgoing and the incoming track; the same id twice means that one track plays
// alone, and no value means that none is known.
LineMoment universeMoment(std::optional<FromTo<Uuid>> tracks, double morph = 0) {
    LineMoment moment;
    moment.isSounding = true;
    moment.bpm = 120;
    moment.tracks = tracks;
    moment.morph = morph;
    return moment;
}

}  // namespace

TEST(UniverseSettings, SpeciesCount) {
    struct Case { float species; int count; };
    // The value is rounded to the nearest whole number, halves upwards, and held within 2 to 12.
    // NaN gives the lower limit.
    const Case cases[] = {{1.2f, 2}, {2, 2}, {2.5f, 3}, {3.49f, 3}, {11.6f, 12}, {15, 12}, {-4, 2}, {std::nanf(""), 2}};
    for (const Case& c : cases) {
        UniverseSettings settings;
        settings.species = c.species;
        EXPECT_EQ(settings.speciesCount(), c.count) << c.species;
    }
}

TEST(UniverseSettings, JsonForm) {
    const UniverseSettings defaults;
    EXPECT_EQ(UniverseSettings(), defaults);
    const Json written = defaults;
    // Unset rules are left out instead of written as null; reading accepts both forms as unset.
    EXPECT_FALSE(written.contains("rules"));
    EXPECT_EQ(written.size(), 24u);
    EXPECT_EQ(written.at("space"), "flat");
    EXPECT_EQ(universeFrom(JsonCoding::write(written)), defaults);

    EXPECT_EQ(universeFrom(R"({"rules":7})").rules, 7u);
    EXPECT_EQ(universeFrom(R"({"rules":7.0})").rules, 7u);
    EXPECT_EQ(universeFrom(R"({"rules":null})").rules, std::nullopt);
    EXPECT_EQ(universeFrom(R"({"space":"volume"})").space, UniverseSpace::volume);
    EXPECT_EQ(universeFrom(R"({"space":"deep"})").space, UniverseSpace::flat);
    EXPECT_EQ(universeFrom(R"({"space":1})").space, UniverseSpace::flat);
    EXPECT_EQ(universeFrom(R"({"routes":[]})").routes.size(), 0u);
    EXPECT_EQ(universeFrom(R"({"routes":{}})").routes, defaults.routes);
    EXPECT_EQ(universeFrom(R"({"particles":100})").particles, 100);  // not clamped

    // rules takes whole numbers of any notation, so 7.0 passes above, but a sign, a fraction or
    // 18446744073709551616, one more than 64 bits hold, rejects the record. An unknown space only
    // falls back to flat.
    for (const char* failing : {R"({"rules":"7"})", R"({"rules":-1})", R"({"rules":1.5})", R"({"rules":18446744073709551616})",
                                R"({"rules":true})", R"({"zoom":"near"})", R"({"spin":1e39})", "[]"})
        EXPECT_THROW(universeFrom(failing), JsonCoding::Failure) << failing;

    UniverseSettings fixed;
    fixed.rules = 18446744073709551615ull;
    fixed.space = UniverseSpace::volume;
    fixed.routes.push_back(Route<UniverseTarget>(RouteSource::highs, UniverseTarget::orbit, RouteMotion::startOver, 0.001f));
    const std::string text = JsonCoding::write(Json(fixed));
    // The text is searched because a seed that passed through double would lose its low digits;
    // the largest one would become 18446744073709551616.
    EXPECT_NE(text.find(R"("rules":18446744073709551615)"), std::string::npos);
    EXPECT_EQ(universeFrom(text), fixed);
}

TEST(UniverseTarget, KnobTable) {
    EXPECT_EQ(UniverseTarget::fromRawValue("flowScale"), std::nullopt);
    EXPECT_EQ(UniverseTarget::fromRawValue("flow"), UniverseTarget(UniverseTarget::flow));
    // time has no stored setting behind it, so callers must expect a null member pointer.
    EXPECT_EQ(UniverseTarget(UniverseTarget::time).setting(), nullptr);
    EXPECT_EQ(UniverseTarget(UniverseTarget::trail).range(), (ClosedRange<float>{0, 0.9f}));
    EXPECT_EQ(UniverseTarget(UniverseTarget::species).range(), UniverseSettings::speciesRange);
    EXPECT_EQ(UniverseTarget(UniverseTarget::size).setting(), &UniverseSettings::size);
    EXPECT_EQ(UniverseTarget(UniverseTarget::radius).fullPush(), 0.15f);
    std::vector<UniverseTarget> angles;
    for (const UniverseTarget& target : UniverseTarget::allCases)
        if (target.isAngle()) angles.push_back(target);
    EXPECT_EQ(angles, (std::vector<UniverseTarget>{UniverseTarget::hue, UniverseTarget::orbit}));
    // time is not an angle and cannot run back and forth, so changing the motion also moves the
    // route to hue.
    EXPECT_EQ(Route<UniverseTarget>(RouteSource::kick, UniverseTarget::time, RouteMotion::push).with(RouteMotion::backAndForth).target,
              UniverseTarget::hue);

    const auto& routes = UniverseTarget::defaultRoutes();
    ASSERT_EQ(routes.size(), 6u);
    EXPECT_EQ(routes[1].source, RouteSource::lows);
    EXPECT_EQ(routes[1].target, UniverseTarget::repulsion);
    EXPECT_EQ(routes[1].amount, 3);
    EXPECT_EQ(routes[5].target, UniverseTarget::glow);
    EXPECT_EQ(routes[5].amount, 3);
}

TEST(UniverseSettings, DrawnWithPushesAndCaps) {
    const UniverseSettings defaults;
    // Several default routes listen to the kick, so one signal moves zoom, brightness and glow
    // together.
    const UniverseSettings kicked = defaults.drawn(universeLook({1, 0, 0, 0}));
    EXPECT_FLOAT_EQ(kicked.zoom, 0.8192f);
    EXPECT_FLOAT_EQ(kicked.brightness, 3.7f);
    EXPECT_EQ(kicked.glow, 1);
    EXPECT_FLOAT_EQ(defaults.drawn(universeLook({0, 2, 0, 0})).repulsion, 0.12f);

    UniverseSettings pushed;
    // A push on a negative value moves it further from zero, so tilt goes from -70 to its lower
    // cap. The time route has no setting to change and must leave speed alone. Each temperature
    // amount still fits in a float, but two of 3e38 together exceed its maximum of about 3.4e38.
    pushed.trail = 0.5f;
    pushed.tilt = -70;
    pushed.routes = {Route<UniverseTarget>(RouteSource::kick, UniverseTarget::trail, RouteMotion::push, 2),
                     Route<UniverseTarget>(RouteSource::kick, UniverseTarget::tilt, RouteMotion::push, 2),
                     Route<UniverseTarget>(RouteSource::kick, UniverseTarget::time, RouteMotion::push, 2),
                     Route<UniverseTarget>(RouteSource::kick, UniverseTarget::temperature, RouteMotion::push, 3e38f),
                     Route<UniverseTarget>(RouteSource::mids, UniverseTarget::temperature, RouteMotion::push, 3e38f)};
    const UniverseSettings capped = pushed.drawn(universeLook({1, 0, 1, 0}));
    EXPECT_EQ(capped.trail, 0.9f);
    EXPECT_EQ(capped.tilt, -80);
    EXPECT_EQ(capped.speed, pushed.speed);
    EXPECT_EQ(capped.temperature, pushed.temperature);  // an infinite push draws the stored value
}

TEST(UniverseRules, TablesAndSpecies) {
    struct Case { std::uint64_t seed; std::array<float, 4> first; };
    const Case cases[] = {
        {0, {0.986306f, -0.905824f, -0.965465f, -0.945691f}},
        {24301, {-0.966560f, -0.011857f, -0.973999f, -0.914483f}},
    };
    for (const Case& c : cases) {
        const UniverseRules::Table table = UniverseRules::table(c.seed);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(table[k], c.first[k], 1e-6) << c.seed << " " << k;
        // Entries fall into three bands, near -1, near 0 and near 1, with gaps between them.
        for (float entry : table)
            EXPECT_TRUE((entry >= -1 && entry <= -0.9f) || (entry >= -0.1f && entry < 0.1f) || (entry >= 0.9f && entry <= 1)) << entry;
    }

    const auto from = UniverseRules::table(0);
    const auto to = UniverseRules::table(24301);
    // A morph that is NaN counts as 0; otherwise it would spread to each entry of the table.
    EXPECT_EQ(UniverseRules::table(0, 24301, std::nanf("")), from);
    EXPECT_EQ(UniverseRules::table(0, 24301, 0), from);
    // Blending a seed with itself has to return its table exactly, without rounding differences.
    EXPECT_EQ(UniverseRules::table(7, 7, 0.5f), UniverseRules::table(7));
    const auto half = UniverseRules::table(0, 24301, 0.5f);
    EXPECT_FLOAT_EQ(half[0], from[0] + 0.5f * (to[0] - from[0]));

    EXPECT_EQ(UniverseRules::seed(Uuid{}), 9808874869469701221ull);  // FNV-1a of 16 zero bytes
    // The result of std::hash is left to the library, so seeds taken from it could give a track
    // other rules on another platform.
    EXPECT_NE(UniverseRules::seed(Uuid{}), std::hash<Uuid>{}(Uuid{}));
    // The sketch index is the same hash modulo 20, so a track's sketch and its rules come from one
    // value.
    EXPECT_EQ(UniverseRules::seed(idOf(1)) % 20, static_cast<std::uint64_t>(LineSketch::index(idOf(1))));

    std::vector<int> among10;
    std::vector<int> among12;
    for (std::uint64_t p = 0; p < 10; ++p) {
        among10.push_back(UniverseRules::species(p, 10));
        among12.push_back(UniverseRules::species(p, 12));
    }
    // Going from 10 to 12 species moves particles only into the new ones: particle 3 goes from 3
    // to 11 and particle 6 from 2 to 10, while the others stay. The loop below checks this for
    // 2000 particles, so a changed count does not reshuffle the picture.
    EXPECT_EQ(among10, (std::vector<int>{0, 3, 5, 3, 2, 6, 2, 6, 8, 7}));
    EXPECT_EQ(among12, (std::vector<int>{0, 3, 5, 11, 2, 6, 10, 6, 8, 7}));
    // Without any species there is no valid index, and -1 says so.
    EXPECT_EQ(UniverseRules::species(5, 0), -1);
    EXPECT_EQ(UniverseRules::species(5, 1), 0);
    for (std::uint64_t p = 0; p < 2000; ++p) {
        const int before = UniverseRules::species(p, 10);
        const int after = UniverseRules::species(p, 12);
        EXPECT_TRUE(after == before || after >= 10) << p;
    }
}

TEST(UniverseScene, RulesFollowTheTracks) {
    const std::uint64_t a = UniverseRules::seed(idOf(1));
    const std::uint64_t b = UniverseRules::seed(idOf(2));

    UniverseScene resting;
    const UniverseLook idle = resting.follow(universeMoment(std::nullopt), 0.02, 0.25, std::nullopt, {});
    // With no track seen yet, both ends hold the default seed 24301.
    EXPECT_EQ(idle.rules, (FromTo<std::uint64_t>{24301, 24301}));
    EXPECT_EQ(idle.morph, 0);

    UniverseScene fixed;
    // A fixed seed takes precedence over the tracks, even in the middle of a transition.
    EXPECT_EQ(fixed.follow(universeMoment(FromTo<Uuid>{idOf(1), idOf(2)}, 0.5), 0.02, 0.25, 7u, {}).rules,
              (FromTo<std::uint64_t>{7, 7}));

    // A transition shows its own morph on the first frame, whatever was shown before.
    UniverseScene transition;
    transition.follow(universeMoment(FromTo<Uuid>{idOf(3), idOf(3)}), 0.02, 0.25, std::nullopt, {});
    const UniverseLook blending = transition.follow(universeMoment(FromTo<Uuid>{idOf(1), idOf(2)}, 0.3), 0.02, 0.25, std::nullopt, {});
    EXPECT_EQ(blending.rules, (FromTo<std::uint64_t>{a, b}));
    EXPECT_NEAR(blending.morph, 0.3f, 1e-6);

    // The tracks vanish at morph 0.6: the shown morph goes on at 0.25 a second and settles on
    // the incoming rules about 1.73 s later.
    UniverseScene vanishing;
    vanishing.follow(universeMoment(FromTo<Uuid>{idOf(1), idOf(2)}, 0.6), 0.01, 0.25, std::nullopt, {});
    // The shown morph is kept before smoothing: 0.5671 is the x for which 3x² - 2x³ equals 0.6.
    // The remaining 0.4329 at 0.25 a second takes 1.73 s.
    EXPECT_NEAR(vanishing.shown->morph, 0.5671, 1e-4);
    int frames = 0;
    // The frame limit ends the loop if the scene never settles; 1000 frames are 10 s and fail the
    // check below, whose tolerance allows for one frame of 0.01 s.
    while (vanishing.shown != UniverseScene::Shown{b, b, 0} && frames < 1000) {
        vanishing.follow(universeMoment(std::nullopt), 0.01, 0.25, std::nullopt, {});
        ++frames;
    }
    EXPECT_NEAR(frames * 0.01, 1.73, 0.011);

    // A settled change from a dominant seed starts at 0 and takes 4 s; back before half way
    // snaps back at once.
    UniverseScene settling;
    settling.follow(universeMoment(FromTo<Uuid>{idOf(1), idOf(1)}), 0.02, 0.25, std::nullopt, {});
    settling.follow(universeMoment(FromTo<Uuid>{idOf(2), idOf(2)}), 1, 0.25, std::nullopt, {});
    // One second at 0.25 a second. As this is below half, a still dominates and the next call can
    // return to it directly.
    EXPECT_EQ(settling.shown, (UniverseScene::Shown{a, b, 0.25}));
    settling.follow(universeMoment(FromTo<Uuid>{idOf(1), idOf(1)}), 1, 0.25, std::nullopt, {});
    EXPECT_EQ(settling.shown, (UniverseScene::Shown{a, a, 0}));
}

TEST(UniverseScene, SimulationStepAndFlowClock) {
    UniverseScene scene;
    const UniverseLook look = scene.follow(universeMoment(std::nullopt), 0.1, 0.25, std::nullopt, {});
    // The simulation step counts at most 0.05 s of the 0.1 s frame, while the flow clock takes the
    // full time: 0.1 × 0.25 = 0.025.
    EXPECT_FLOAT_EQ(look.step, 0.0075f);  // 0.25 × 0.05 × 0.6
    EXPECT_DOUBLE_EQ(scene.flowClock, 0.025);
    EXPECT_EQ(scene.follow(universeMoment(std::nullopt), 0, 0.25, std::nullopt, {}).step, 0);

    UniverseScene wrapping;
    // The clock wraps at 10000, which keeps enough precision for the float passed on: 9999.99 +
    // 0.02 becomes 0.01.
    wrapping.flowClock = 9999.99;
    EXPECT_NEAR(wrapping.follow(universeMoment(std::nullopt), 0.02, 1, std::nullopt, {}).flowTime, 0.01, 1e-6);

    UniverseScene huge;
    // The push starts at its full value, so the huge amount overflows in this frame. Both clocks
    // must then stand still, since an infinite time would stay in the flow clock for good.
    huge.sources.push.value = 1;
    huge.flowClock = 12;
    LineMoment kicking = universeMoment(std::nullopt);
    kicking.pulse = 1;
    const UniverseLook stalled =
        huge.follow(kicking, 0.02, 0.25, std::nullopt, {Route<UniverseTarget>(RouteSource::kick, UniverseTarget::time, RouteMotion::push, 3e38f)});
    EXPECT_EQ(stalled.step, 0);
    EXPECT_EQ(huge.flowClock, 12);
}

TEST(UniverseSpaceFade, EasesBetweenFlatAndVolume) {
    UniverseSpaceFade fade;
    EXPECT_EQ(fade.follow(UniverseSpace::volume, 0.1), 1);  // the first call takes the space at once
    // A full change takes 1.5 s, so 0.75 s reaches half; a step of 0 leaves it there.
    EXPECT_FLOAT_EQ(fade.follow(UniverseSpace::flat, 0.75), 0.5f);
    EXPECT_FLOAT_EQ(fade.follow(UniverseSpace::flat, 0), 0.5f);
    EXPECT_EQ(fade.follow(UniverseSpace::flat, 0.75), 0);
    EXPECT_EQ(fade.follow(UniverseSpace::flat, 1), 0);
}

TEST(UniverseGlide, TrailAnglesAndSwitches) {
    UniverseGlide glide;
    UniverseSettings first;
    first.trail = 0.8f;
    first.orbit = 170;
    EXPECT_EQ(glide.follow(first, 0.8), first);
    UniverseSettings next = first;
    next.trail = 0;
    next.orbit = -170;
    next.species = 4;
    next.rules = 9;
    const UniverseSettings eased = glide.follow(next, 0.8);
    // What eases is 1 / (1 - trail), with a time constant of 0.8 s: it goes from 5 towards 1 and
    // reaches 1 + 4/e = 2.4715, which is a trail of 0.5954. Easing trail itself would give 0.2943.
    EXPECT_NEAR(eased.trail, 0.5954f, 1e-4);
    EXPECT_LT(eased.orbit, -170);  // from −190: the short way, past 180
    EXPECT_GT(eased.orbit, -190);
    // The species count and the rules are not eased; they switch with the call.
    EXPECT_EQ(eased.species, 4);
    EXPECT_EQ(eased.rules, 9u);

    UniverseSettings huge;
    // Floats of this size are 64 apart, so the angle must be reduced by a remainder and not by
    // repeated turns.
    huge.hue = -1e9f;
    UniverseGlide hugeGlide;
    hugeGlide.follow(huge, 0);
    huge.hue = 10;
    EXPECT_TRUE(std::isfinite(hugeGlide.follow(huge, 1.0 / 60).hue));
}

TEST(UniverseCamera, FocalLengthDistanceAndFraming) {
    // Half the height over the tangent of 30 degrees, a vertical view of 60 degrees: 540 / 0.57735
    // = 935.31.
    EXPECT_NEAR(UniverseCamera::focalPixels(1080), 935.31f, 0.01f);
    EXPECT_FLOAT_EQ(UniverseCamera::distance({1.6f, 1, 0.5f}, 2), 0.56f);

    const Float3 world{1.6f, 1, 1};
    const Matrix4 m = UniverseCamera::viewProjection(world, 16.0f / 9, 1, 20, 30);
    auto clip = [&m](Float3 p) {
        const auto c = m.transform(p);
        return Float3{c[0] / c[3], c[1] / c[3], c[2] / c[3]};
    };
    // The camera turns about the middle of the box, so this point stays in the centre of the
    // picture under the tilt and orbit given above.
    const Float3 centre = clip({0.8f, 0.5f, 0.5f});
    EXPECT_NEAR(centre.x, 0, 1e-5);
    EXPECT_NEAR(centre.y, 0, 1e-5);
    EXPECT_GT(centre.z, 0);
    EXPECT_LT(centre.z, 1);
    EXPECT_GT(clip({0.8f, 1, 0.5f}).y, 0);  // the box's top is up
}
