/*
 * Checks the steps that carry state from one frame to the next on the way from settings and music
 * to a drawn frame. LineScene turns a moment, a frame length and a speed into a LineLook with
 * sketch times, crossfade and signals, and LineSettings::formula applies that look to the knobs
 * and caps them. LineGlide eases changed settings, using unwrapAngle for angles, and LineSpaceFade
 * hides a change of space behind a fade. The result of a follow call depends on the calls before
 * it, so the order and the frame lengths in each test are part of what it expects.
 */
#include "visuals-core/AngleUnwrap.h"
#include "visuals-core/LineGlide.h"
#include "visuals-core/LineScene.h"
#include "visuals-core/LineSpaceFade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Equal numbers stand for a fixed sketch, whose changes the scene crossfades itself. Different
// numbers stand for a transition led by the music, with morph as its progress.
LineMoment sketchMoment(int from, int to, double morph = 0) {
    LineMoment moment;
    moment.sketches = {from, to};
    moment.morph = morph;
    return moment;
}

// A scene whose kick follower already sits at 1 and stays there.
LineScene sceneKickedAtOne() {
    LineScene scene;
    scene.sources.push.value = 1;
    return scene;
}

// The pulse equals the follower's value of 1 in sceneKickedAtOne, so the follower has no gap to
// close and the kick signal is exactly 1 for any frame length.
LineMoment kickMoment() {
    LineMoment moment = sketchMoment(0, 0);
    moment.pulse = 1;
    return moment;
}

}  // namespace

TEST(LineScene, ClockRunsWithSpeedAndTimePush) {
    LineScene plain;
    // Without routes the clock advances by seconds × speed, 0.02 × 0.5.
    plain.follow(sketchMoment(0, 0), 0.02, 0.5, {});
    EXPECT_DOUBLE_EQ(plain.clock, 0.01);

    LineScene pushed = sceneKickedAtOne();
    pushed.follow(kickMoment(), 0.02, 0.5, LineTarget::defaultRoutes());
    EXPECT_NEAR(pushed.clock, 0.025, 1e-12);  // 0.01 × (1 + 1.5)

    LineScene still = sceneKickedAtOne();
    // Frames of zero or negative length must not move the clock, least of all backwards.
    still.follow(kickMoment(), 0, 0.5, LineTarget::defaultRoutes());
    still.follow(kickMoment(), -1, 0.5, LineTarget::defaultRoutes());
    EXPECT_EQ(still.clock, 0);

    // A time push too large for a float leaves the clock where it was.
    LineScene huge = sceneKickedAtOne();
    huge.clock = 5;
    // 3e38 × the full push of 1.5 passes the largest float, about 3.4e38, and becomes infinite.
    // Added to the clock it would stay there for good.
    huge.follow(kickMoment(), 0.02, 0.5, {Route<LineTarget>(RouteSource::kick, LineTarget::time, RouteMotion::push, 3e38f)});
    EXPECT_EQ(huge.clock, 5);
}

TEST(LineScene, SketchTimesWrap) {
    LineScene scene;
    scene.clock = 100;
    // A frame of no length keeps the clock at 100, so both times follow from it directly. Each
    // sketch has its own rate and wraps its own time, while the clock itself runs on.
    const LineLook look = scene.follow(sketchMoment(0, 6), 0, 1, {});
    EXPECT_NEAR(look.time.from, 12 * std::numbers::pi, 1e-4);        // fmod(300π, 288π), rate 3π
    EXPECT_NEAR(look.time.to, 50 * std::numbers::pi, 1e-4);          // 0.5π × 100, not wrapped yet
}

TEST(LineScene, TransitionMorphFollowsTheMusic) {
    for (double morph : {0.5, 0.15625, 0.0, 1.0, 0.9}) {
        LineScene scene;
        // The morph must come through without further smoothing: smoothstep would turn 0.15625
        // into about 0.066.
        const LineLook look = scene.follow(sketchMoment(4, 9, morph), 0.02, 1, {});
        EXPECT_EQ(look.sketches, (FromTo<int>{4, 9}));
        EXPECT_NEAR(look.morph, morph, 1e-6) << morph;
    }
}

TEST(LineScene, ChangedSketchCrossfadesFromTheDominantOne) {
    LineScene scene;
    // The first frame has nothing to fade from and shows its sketch at once.
    EXPECT_EQ(scene.follow(sketchMoment(3, 3), 0.375, 1, {}).sketches, (FromTo<int>{3, 3}));

    // Fixed sketch 3 → 5: a linear share of 0.375 / 1.5 a frame, smoothstepped.
    struct Frame { FromTo<int> sketches; float morph; };
    // The linear shares are 0.25, 0.5 and 0.75; the first gives 0.25² × (3 − 2 × 0.25) = 0.15625.
    // At a share of 1 the crossfade is over and 5 becomes both ends with morph 0.
    const Frame frames[] = {{{3, 5}, 0.15625f}, {{3, 5}, 0.5f}, {{3, 5}, 0.84375f}, {{5, 5}, 0}, {{5, 5}, 0}};
    for (const Frame& frame : frames) {
        const LineLook look = scene.follow(sketchMoment(5, 5), 0.375, 1, {});
        EXPECT_EQ(look.sketches, frame.sketches);
        EXPECT_FLOAT_EQ(look.morph, frame.morph);
    }

    // Back to 3 below half way: 3 shows at once and the stored crossfade stays.
    LineScene early;
    early.follow(sketchMoment(3, 3), 0.375, 1, {});
    early.follow(sketchMoment(5, 5), 0.375, 1, {});
    const LineLook back = early.follow(sketchMoment(3, 3), 0.375, 1, {});
    EXPECT_EQ(back.sketches, (FromTo<int>{3, 3}));
    EXPECT_EQ(back.morph, 0);
    EXPECT_EQ(early.shown, (LineScene::Shown{3, 5, 0.25}));

    // From half way on, 5 dominates: a new crossfade 5 → 3 starts at 0.
    LineScene late;
    late.follow(sketchMoment(3, 3), 0.375, 1, {});
    // 0.75 / 1.5 is exactly one half, the smallest share at which the new sketch counts as the
    // dominant one.
    late.follow(sketchMoment(5, 5), 0.75, 1, {});
    const LineLook turned = late.follow(sketchMoment(3, 3), 0, 1, {});
    EXPECT_EQ(turned.sketches, (FromTo<int>{5, 3}));
    EXPECT_EQ(turned.morph, 0);
    EXPECT_EQ(late.shown, (LineScene::Shown{5, 3, 0}));
}

TEST(LineScene, SketchNumbersOutsideTheTableStopTheProgram) {
    LineScene scene;
    // Settings accept sketches 0 to 19, so 20 is the first number past the end. The death test
    // runs the call in a child process and matches the text against its error output.
    EXPECT_DEATH(scene.follow(sketchMoment(20, 20), 0.02, 1, {}), "sketch numbers");
}

TEST(LineGlide, EasesKnobsAnglesAndTrail) {
    LineGlide glide;
    LineSettings first;
    first.hue = 350;
    first.trail = 0.3f;
    EXPECT_EQ(glide.follow(first, 1), first);  // the first frame draws the settings as they are

    LineSettings next = first;
    next.hue = 10;
    next.trail = 0.9f;
    next.space = LineSpace::cube;
    next.sketch = 4;
    // A frame of no length: the previous hue moved a turn down, nothing eased, the rest switched.
    const LineSettings unwrapped = glide.follow(next, 0);
    EXPECT_EQ(unwrapped.hue, -10);
    EXPECT_EQ(unwrapped.space, LineSpace::cube);
    EXPECT_EQ(unwrapped.sketch, 4);

    // Up through 0, not down through 180.
    const LineSettings eased = glide.follow(next, 0.8);
    EXPECT_NEAR(eased.hue, -10 + 20 * (1 - std::exp(-1.0)), 1e-4);
    EXPECT_GT(eased.hue, 0);

    // A fresh glide, because the first one has already moved towards the new trail. The trail
    // eases as 1 / (1 − trail), here from 1.43 to 10: after one time constant that is about 6.85,
    // a trail of 0.854, where easing the trail itself would give 0.679.
    LineGlide trailGlide;
    trailGlide.follow(first, 0);
    const float d = 1 / (1 - 0.3f);
    const float c = 9.999998f;
    EXPECT_NEAR(trailGlide.follow(next, 0.8).trail, 1 - 1 / (d + (c - d) * (1 - std::exp(-1.0))), 1e-6);

    // Shape knobs ease with 0.25 s, light knobs with 0.8 s.
    LineGlide knobGlide;
    knobGlide.follow(first, 0);
    LineSettings moved = first;
    moved.scale = first.scale + 1;
    moved.brightness = first.brightness + 1;
    const LineSettings knobs = knobGlide.follow(moved, 0.25);
    EXPECT_NEAR(knobs.scale, first.scale + (1 - std::exp(-1.0)), 1e-5);
    EXPECT_NEAR(knobs.brightness, first.brightness + (1 - std::exp(-0.25 / 0.8)), 1e-5);
}

TEST(LineGlide, HugeStoredAnglesGlideInOneCall) {
    // Near 1e10 neighbouring floats lie 1024 apart, so taking off 360 at a time would never change
    // the value. The whole turns have to be counted in one division.
    for (float huge : {1e10f, -1e9f, 3e38f}) {
        LineSettings stored;
        stored.hue = huge;
        LineGlide glide;
        glide.follow(stored, 0);
        stored.hue = 10;
        const LineSettings drawn = glide.follow(stored, 1.0 / 60);
        EXPECT_TRUE(std::isfinite(drawn.hue)) << huge;
        if (std::fabs(huge) < 1e12f) {
            EXPECT_GE(drawn.hue, -170) << huge;  // within half a turn of 10 before easing
            EXPECT_LE(drawn.hue, 190) << huge;
        }
    }
}

TEST(LineGlide, UnwrapCountsWholePeriods) {
    struct Case { float previous; float target; float period; float unwrapped; };
    // The previous angle moves by whole periods until it lies within half a period of the target.
    // 540.5 / 360 is just over 1.5 and gives two turns, while exactly 1.5 gives one: a tie takes
    // the smaller move.
    const Case cases[] = {
        {350, 10, 360, -10},
        {-10, 350, 360, 350},
        {170, 10, 180, -10},
        {0, 180, 360, 0},        // exactly half a period stays
        {0, -180, 360, 0},
        {0, 540.5f, 360, 720},
        {0, 540, 360, 360},
        {1e10f, 10, 360, -80},   // 27777778 turns in one step
        {-1e9f, 10, 360, 80},
    };
    for (const Case& c : cases) EXPECT_EQ(unwrapAngle(c.previous, c.target, c.period), c.unwrapped) << c.previous << " " << c.target;
}

TEST(LineFormula, PushesAndCaps) {
    LineSettings settings;
    // With no routes and a default look, only the caps can change a value.
    settings.routes.clear();
    settings.trail = 0.95f;
    settings.tilt = 90;
    settings.density = 1.2f;
    const LineFormula capped = settings.formula(LineLook{});
    EXPECT_EQ(capped.trail, 0.9f);
    EXPECT_EQ(capped.tilt, 80);
    EXPECT_EQ(capped.density, 1);
    EXPECT_EQ(capped.scale, settings.scale);
    EXPECT_EQ(capped.echo, settings.echo);
    settings.tilt = -90;
    EXPECT_EQ(settings.formula(LineLook{}).tilt, -80);

    LineLook look;
    look.signals = {1, 0, 1, 0};  // kick and mids at 1
    const LineFormula pushed = LineSettings().formula(look);
    // Scale is pushed by a factor, signal 1 × amount 0.6 × full push 0.04. Phase and trail further
    // down have their push added instead.
    EXPECT_FLOAT_EQ(pushed.scale, 0.65f * (1 + 0.6f * 0.04f));
    EXPECT_FLOAT_EQ(pushed.brightness, 3);
    EXPECT_EQ(pushed[LineTarget::brightness], pushed.brightness);
    EXPECT_EQ(pushed[LineTarget::echo], pushed.echo);
    // The time push acts on the scene's clock, so the formula has no value for it.
    EXPECT_EQ(pushed[LineTarget::time], std::nullopt);

    LineSettings additive;
    additive.phase = 30;
    additive.routes = {Route<LineTarget>(RouteSource::kick, LineTarget::phase, RouteMotion::push, 0.5f),
                       Route<LineTarget>(RouteSource::kick, LineTarget::trail, RouteMotion::push, 2)};
    const LineFormula added = additive.formula(look);
    // Half of the full push of 45 degrees. The trail's push of 2 × 0.5 would pass its limit and is
    // held at 0.9.
    EXPECT_EQ(added.phase, 30 + 22.5f);
    EXPECT_EQ(added.trail, 0.9f);

    // A push that overflows draws the stored value.
    LineSettings huge;
    huge.phase = 45;
    huge.hue = 90;
    huge.routes = {Route<LineTarget>(RouteSource::kick, LineTarget::phase, RouteMotion::push, 3e38f),
                   Route<LineTarget>(RouteSource::kick, LineTarget::brightness, RouteMotion::push, 3e38f),
                   Route<LineTarget>(RouteSource::kick, LineTarget::hue, RouteMotion::push, 3e38f),
                   Route<LineTarget>(RouteSource::mids, LineTarget::hue, RouteMotion::push, -3e38f),  // inf − inf
                   Route<LineTarget>(RouteSource::kick, LineTarget::glow, RouteMotion::push, 3e38f)};
    const LineFormula drawn = huge.formula(look);
    EXPECT_EQ(drawn.phase, 45);
    EXPECT_EQ(drawn.brightness, huge.brightness);
    EXPECT_EQ(drawn.hue, 90);
    EXPECT_EQ(drawn.glow, 1);  // the cap holds an infinite push
}

TEST(LineSpaceFade, FadesOutThenIn) {
    LineSpaceFade fade;
    // The amount starts at 0, so the first space fades in too, over 0.6 s.
    EXPECT_EQ(fade.follow(LineSpace::flat, 0), (LineSpaceFade::Result{LineSpace::flat, 0}));
    EXPECT_EQ(fade.follow(LineSpace::flat, 0.6), (LineSpaceFade::Result{LineSpace::flat, 1}));

    double linear = 1;
    int frames = 0;
    // Six steps of 0.1 / 0.6 may leave a tiny remainder above 0 through rounding, so the switch
    // can take one frame more. The assertion inside ends the loop if the switch fails to come.
    for (;;) {
        const auto shown = fade.follow(LineSpace::sphere, 0.1);
        ++frames;
        linear -= 0.1 / 0.6;
        if (shown.space == LineSpace::sphere) {
            EXPECT_EQ(shown.amount, 0);
            break;
        }
        EXPECT_NEAR(shown.amount, linear * linear * (3 - 2 * linear), 1e-6);
        ASSERT_LE(frames, 7);
    }
    EXPECT_GE(frames, 6);
    for (int i = 1; i <= 6; ++i) {
        const auto shown = fade.follow(LineSpace::sphere, 0.1);
        EXPECT_EQ(shown.space, LineSpace::sphere);
        const double up = std::min(i / 6.0, 1.0);
        EXPECT_NEAR(shown.amount, up * up * (3 - 2 * up), 1e-6);
    }

    // A change back before the fade-out ends turns round at once.
    fade.follow(LineSpace::torus, 0.1);
    const auto back = fade.follow(LineSpace::sphere, 0.1);
    EXPECT_EQ(back.space, LineSpace::sphere);
    EXPECT_FLOAT_EQ(back.amount, 1);
}
