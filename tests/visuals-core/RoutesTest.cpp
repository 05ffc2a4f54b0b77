/*
 * Checks how music moves the knobs through routes. RouteDrive smooths the levels of a moment with
 * one SignalFollower each and returns two things: signals, which pushes use for a passing offset,
 * and steps, which walks use to move the stored setting for good. Pushes add up per target, while
 * walk carries the settings from frame to frame together with a RouteRising record of each route's
 * direction, found by route id. The id also pairs routes when amounts glide. The last tests cover
 * the JSON form, where a list tolerates bad entries and amounts are brought into the motion's
 * range.
 */
#include "visuals-core/LineSettings.h"
#include "visuals-core/RouteDrive.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using LineRoute = Route<LineTarget>;

// Sounding at 120 BPM, so that beats pass and steps are counted: two beats a second.
LineMoment soundingMoment(double pulse, double low, double mid, double high) {
    LineMoment moment;
    moment.isSounding = true;
    moment.bpm = 120;
    moment.pulse = pulse;
    moment.low = low;
    moment.mid = mid;
    moment.high = high;
    return moment;
}

// Replaces the id made by the constructor with a known one, so that a test can look the route up,
// pair it or compare its JSON text. The id must parse, as the result is dereferenced unchecked.
LineRoute routeWith(const std::string& id, RouteSource source, LineTarget target, RouteMotion motion, float amount) {
    LineRoute route(source, target, motion, amount);
    route.id = *Uuid::parse(id);
    return route;
}

const std::string routeIdA = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const std::string routeIdB = "0F4B2C68-1D55-4E7B-9A31-62C8D7E90A12";

}  // namespace

// The gap to the target shrinks by exp(−seconds / constant). After one attack constant of 0.15 s
// the value has covered about 63 % of its rise, and after one release constant of 0.5 s it has
// fallen to about 0.37.
TEST(SignalFollower, RisesWithAttackAndFallsWithRelease) {
    SignalFollower rising(0.15, 0.5);
    rising.follow(1, 0.15);
    EXPECT_NEAR(rising.value, 1 - std::exp(-1.0), 1e-12);  // ≈ 0.632

    SignalFollower falling(0.15, 0.5);
    falling.value = 1;
    falling.follow(0, 0.5);
    EXPECT_NEAR(falling.value, std::exp(-1.0), 1e-12);

    // A frame length that is zero, negative or not a number must leave the value alone. A NaN
    // taken in once would remain in every later value.
    for (double seconds : {0.0, -1.0, std::nan("")}) {
        SignalFollower still(0.15, 0.5);
        still.value = 0.25;
        still.follow(1, seconds);
        EXPECT_EQ(still.value, 0.25) << seconds;
    }
}

TEST(RouteDrive, FollowsSignalsAndCountsBeatSteps) {
    RouteDrive drive;
    // The followers move before the steps are counted, so the expectations read their new values.
    // The lows reach about 0.101 in this frame and give 0.101 × 0.032, or about 0.0032 steps.
    const auto sounding = drive.follow(soundingMoment(1, 1, 0.5, 0.25), 0.016);
    // 0.016 s at 120 BPM is 0.032 beats.
    EXPECT_FLOAT_EQ(sounding.signals.lows, static_cast<float>(drive.low.value));
    EXPECT_FLOAT_EQ(sounding.signals.kick, static_cast<float>(drive.push.value));
    EXPECT_FLOAT_EQ(sounding.steps.lows, static_cast<float>(drive.low.value * 0.032));
    EXPECT_FLOAT_EQ(sounding.steps.mids, static_cast<float>(drive.mid.value * 0.032));
    EXPECT_FLOAT_EQ(sounding.steps.highs, static_cast<float>(drive.high.value * 0.032));
    // The kick's steps are also divided by pulsePerBeat, unlike those of the three bands.
    EXPECT_FLOAT_EQ(sounding.steps.kick, static_cast<float>(drive.push.value * 0.032 / LineMoment::pulsePerBeat));
    EXPECT_NEAR(drive.low.value, 1 - std::exp(-0.016 / 0.15), 1e-12);
    EXPECT_NEAR(drive.high.value, 0.25 * (1 - std::exp(-0.016 / 0.04)), 1e-12);

    // Not sounding: the signals follow on, but no beat passes.
    LineMoment quiet = soundingMoment(1, 1, 0.5, 0.25);
    quiet.isSounding = false;
    const auto stopped = drive.follow(quiet, 0.016);
    EXPECT_GT(stopped.signals.lows, sounding.signals.lows);
    EXPECT_EQ(stopped.steps, RouteSignals{});

    // A frame of no length moves nothing and steps nothing.
    const auto again = drive.follow(soundingMoment(0, 0, 0, 0), 0);
    EXPECT_EQ(again.signals, stopped.signals);
    EXPECT_EQ(again.steps, RouteSignals{});
}

TEST(Routes, PushesAddPerTarget) {
    // Each push adds signal × amount × the target's full push. For the hue that is 30 + 7.5 =
    // 37.5; the walking route would add another 90 if it were counted.
    const std::vector<LineRoute> routes = {
        LineRoute(RouteSource::kick, LineTarget::hue, RouteMotion::push, 1),
        LineRoute(RouteSource::lows, LineTarget::hue, RouteMotion::push, 0.5f),
        LineRoute(RouteSource::kick, LineTarget::hue, RouteMotion::startOver, 3),  // walks never push
        LineRoute(RouteSource::kick, LineTarget::glow, RouteMotion::push, 2),
    };
    const RouteSignals signals{1, 0.5f, 0, 0};
    struct Case { LineTarget target; float push; };
    const Case cases[] = {
        {LineTarget::hue, 1 * 1 * 30 + 0.5f * 0.5f * 30},
        {LineTarget::glow, 2},
        {LineTarget::scale, 0},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(push(routes, c.target, signals), c.push) << c.target.rawValue();
}

TEST(Routes, WalksStartOverAndBounce) {
    // g = span × steps × amount; a step count of 1 and amounts chosen for the g wanted.
    struct Case {
        const char* what;
        LineTarget target;
        RouteMotion motion;
        float value;
        bool rising;
        float g;
        LineRoute::Walked walked;
    };
    // Starting over wraps: 350 + 20 = 370 becomes 10, and the direction comes back as rising
    // whatever it was. Back and forth reflects at the ends of 0.25 to 3: 2.9 + 0.3 = 3.2 lies 0.2
    // too high and becomes 2.8, now falling, while 0.3 − 0.3 = 0 becomes 0.5, now rising.
    const Case cases[] = {
        {"start over past the top", LineTarget::hue, RouteMotion::startOver, 350, true, 20, {10, true}},
        {"start over within", LineTarget::hue, RouteMotion::startOver, 100, false, 20, {120, true}},
        {"back and forth off the top", LineTarget::frequency, RouteMotion::backAndForth, 2.9f, true, 0.3f, {2.8f, false}},
        {"back and forth falling on", LineTarget::frequency, RouteMotion::backAndForth, 2.8f, false, 0.3f, {2.5f, false}},
        {"back and forth off the bottom", LineTarget::frequency, RouteMotion::backAndForth, 0.3f, false, 0.3f, {0.5f, true}},
        {"a push does not walk", LineTarget::hue, RouteMotion::push, 350, false, 20, {350, false}},
    };
    for (const Case& c : cases) {
        const float span = c.target.range().width();
        // Dividing by the span cancels the multiplication inside walk, so that one step moves by
        // g. The hue's 20 / 360 is above the largest walking amount of 0.02, which works because
        // the constructor does not clamp.
        const LineRoute route(RouteSource::kick, c.target, c.motion, c.g / span);
        const auto walked = route.walk(c.value, c.rising, 1);
        EXPECT_NEAR(walked.value, c.walked.value, 1e-4) << c.what;
        EXPECT_EQ(walked.rising, c.walked.rising) << c.what;
    }
}

TEST(Routes, AWalkThatIsNotFiniteLeavesTheValue) {
    // 3e38 × the span of 360 overflows to infinity, which can be neither wrapped nor reflected.
    // Both the value and the direction must come back as they were.
    const LineRoute huge(RouteSource::kick, LineTarget::hue, RouteMotion::startOver, 3e38f);
    EXPECT_EQ(huge.walk(120, true, 1), (LineRoute::Walked{120, true}));
    const LineRoute bouncing(RouteSource::kick, LineTarget::frequency, RouteMotion::backAndForth, 3e38f);
    EXPECT_EQ(bouncing.walk(1, false, 1), (LineRoute::Walked{1, false}));

    // The stored record stays writable.
    LineSettings settings;
    settings.routes = {huge};
    RouteRising rising;
    const LineSettings walked = walk(settings.routes, settings, RouteSignals{1, 0, 0, 0}, rising);
    EXPECT_EQ(walked.hue, settings.hue);
    EXPECT_NO_THROW(JsonCoding::write(Json(walked)));
}

TEST(Routes, WalkingTheSettings) {
    LineSettings settings;
    settings.hue = 350;
    settings.frequency = 2.9f;
    // Routes run in list order, each starting from the value the one before it left. Two kick
    // steps of 10 and two low steps of 5 therefore add up on the same hue.
    settings.routes = {
        routeWith(routeIdA, RouteSource::kick, LineTarget::hue, RouteMotion::startOver, 10.0f / 360),
        LineRoute(RouteSource::lows, LineTarget::hue, RouteMotion::startOver, 5.0f / 360),  // the same knob
        routeWith(routeIdB, RouteSource::mids, LineTarget::frequency, RouteMotion::backAndForth, 0.3f / 2.75f),
        LineRoute(RouteSource::kick, LineTarget::time, RouteMotion::startOver, 1),   // no setting: skipped
        LineRoute(RouteSource::kick, LineTarget::scale, RouteMotion::push, 1),       // pushes do not walk
    };
    RouteRising rising;
    const LineSettings walked = walk(settings.routes, settings, RouteSignals{2, 2, 1, 0}, rising);
    EXPECT_NEAR(walked.hue, 20, 1e-3);  // 350 + 20 + 10, wrapped
    EXPECT_NEAR(walked.frequency, 2.8f, 1e-4);
    EXPECT_EQ(walked.scale, settings.scale);
    EXPECT_EQ(rising.at(*Uuid::parse(routeIdB)), false);
    // One entry for each route that walked, the two on the hue and the one on the frequency. The
    // skipped time route and the push leave none.
    EXPECT_EQ(rising.size(), 3u);

    // The next frame bounces on downwards; a source without steps leaves its knob and entry.
    const LineSettings next = walk(walked.routes, walked, RouteSignals{0, 0, 1, 0}, rising);
    EXPECT_EQ(next.hue, walked.hue);
    EXPECT_NEAR(next.frequency, 2.5f, 1e-4);

    // With no steps at all the settings stay equal and no direction is recorded, not even a
    // starting one.
    RouteRising untouched;
    const LineSettings still = walk(settings.routes, settings, RouteSignals{}, untouched);
    EXPECT_EQ(still, settings);
    EXPECT_TRUE(untouched.empty());
}

TEST(Routes, ChangingTheMotion) {
    const LineRoute onTime(RouteSource::kick, LineTarget::time, RouteMotion::push);
    // An amount left out takes the motion's default: 1 for a push, 0.002 for a walk.
    EXPECT_EQ(onTime.amount, 1);
    // The id survives a change of motion, so the route is still known as the same one. Time has no
    // stored setting to walk, so the target moves to the frequency, and the amount returns to the
    // new motion's default because the two ranges do not overlap.
    const LineRoute walking = onTime.with(RouteMotion::startOver);
    EXPECT_EQ(walking.id, onTime.id);
    EXPECT_EQ(walking.target, LineTarget::frequency);
    EXPECT_EQ(walking.amount, 0.002f);
    // The move away from time is not undone: going back to a push keeps the frequency.
    const LineRoute back = walking.with(RouteMotion::push);
    EXPECT_EQ(back.target, LineTarget::frequency);
    EXPECT_EQ(back.amount, 1);
    EXPECT_EQ(LineRoute(RouteSource::lows, LineTarget::hue, RouteMotion::backAndForth).amount, 0.002f);
    // Each newly made route gets an id of its own.
    EXPECT_NE(LineRoute(RouteSource::lows, LineTarget::hue, RouteMotion::push).id, onTime.id);

    EXPECT_EQ(LineRoute::targets(RouteMotion::push).size(), 18u);
    // Walks may take every target except time, which leaves 17, with scale now first.
    const auto walkTargets = LineRoute::targets(RouteMotion::backAndForth);
    ASSERT_EQ(walkTargets.size(), 17u);
    EXPECT_EQ(walkTargets.front(), LineTarget::scale);

    struct Case { RouteMotion motion; bool walks; float amount; ClosedRange<float> range; };
    const Case cases[] = {
        {RouteMotion::push, false, 1, {0, 3}},
        {RouteMotion::backAndForth, true, 0.002f, {0.0005f, 0.02f}},
        {RouteMotion::startOver, true, 0.002f, {0.0005f, 0.02f}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.motion.walks(), c.walks);
        EXPECT_EQ(c.motion.defaultAmount(), c.amount);
        EXPECT_EQ(c.motion.amountRange(), c.range);
    }
}

TEST(Routes, GlidedAmountsEaseOnlyForTheSameRouteAndMotion) {
    const LineRoute kept = routeWith(routeIdA, RouteSource::kick, LineTarget::scale, RouteMotion::push, 2);
    const LineRoute moved = routeWith(routeIdB, RouteSource::kick, LineTarget::hue, RouteMotion::startOver, 0.01f);
    const LineRoute fresh(RouteSource::mids, LineTarget::glow, RouteMotion::push, 3);
    // Same id and motion as kept, with another amount: the pair whose amount may ease.
    LineRoute keptBefore = kept;
    keptBefore.amount = 1;
    // Shares its id with moved but not its motion. A push of 1 and a walk of 0.01 are on different
    // scales, so easing between them would pass through amounts far too large for a walk.
    const LineRoute movedBefore = routeWith(routeIdB, RouteSource::kick, LineTarget::hue, RouteMotion::push, 1);
    const LineRoute dropped(RouteSource::highs, LineTarget::tilt, RouteMotion::push, 1);

    // The earlier list has another order and one dropped route, so pairs must be found by id, not
    // by position. A share of 0.25 from 1 to 2 gives 1.25. The new list decides which routes
    // remain, so the dropped one does not return.
    const auto eased = glided(std::vector<LineRoute>{kept, moved, fresh}, std::vector<LineRoute>{dropped, movedBefore, keptBefore}, 0.25f);
    ASSERT_EQ(eased.size(), 3u);
    EXPECT_EQ(eased[0].amount, 1.25f);
    EXPECT_EQ(eased[1], moved);  // another motion: taken as it is
    EXPECT_EQ(eased[2], fresh);
}

TEST(Routes, JsonFormAndTolerantLists) {
    const LineRoute route = routeWith(routeIdA, RouteSource::mids, LineTarget::brightness, RouteMotion::backAndForth, 0.015f);
    const Json written = route;
    // Compared as text, which fixes the order of the keys, the capital letters of the id and the
    // short form of the amount.
    EXPECT_EQ(JsonCoding::write(written),
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","source":"mids","target":"brightness","motion":"backAndForth","amount":0.015})");

    const std::string valid = JsonCoding::write(written);
    // No value means there was no list to read, and line settings then keep their default routes.
    // A count of 0 is a real but empty list, which leaves the settings without routes.
    struct Case { const char* what; std::string json; std::optional<std::size_t> routes; };
    // A bad entry is dropped alone and its neighbours are kept, so four entries leave two. An
    // amount of 1e39 also costs only its route, whereas the same number in a knob of the settings
    // fails the whole record.
    const Case cases[] = {
        {"valid, 5, a lone source, valid", R"({"routes":[)" + valid + R"(,5,{"source":"kick"},)" + valid + "]}", 2},
        {"missing key", "{}", std::nullopt},
        {"null", R"({"routes":null})", std::nullopt},
        {"text", R"({"routes":"all"})", std::nullopt},
        {"empty", R"({"routes":[]})", 0},
        {"unknown target", R"({"routes":[{"id":")" + routeIdA + R"(","source":"kick","target":"zoom","motion":"push","amount":1}]})", 0},
        {"capitalised target", R"({"routes":[{"id":")" + routeIdA + R"(","source":"kick","target":"Time","motion":"push","amount":1}]})", 0},
        {"unknown motion", R"({"routes":[{"id":")" + routeIdA + R"(","source":"kick","target":"time","motion":"jump","amount":1}]})", 0},
        {"amount beyond float", R"({"routes":[{"id":")" + routeIdA + R"(","source":"kick","target":"time","motion":"push","amount":1e39}]})", 0},
        {"bad id", R"({"routes":[{"id":"x","source":"kick","target":"time","motion":"push","amount":1}]})", 0},
    };
    for (const Case& c : cases) {
        const auto routes = decodeRoutes<LineTarget>(JsonCoding::parse(c.json), "routes");
        // The presence must match before anything is dereferenced; cases without a list end at the
        // next line.
        ASSERT_EQ(routes.has_value(), c.routes.has_value()) << c.what;
        if (!routes) continue;
        EXPECT_EQ(routes->size(), *c.routes) << c.what;
        for (const LineRoute& read : *routes) EXPECT_EQ(read, route) << c.what;
    }
}

TEST(Routes, ARouteReadIsBroughtIntoRange) {
    struct Case {
        const char* what;
        const char* target;
        const char* motion;
        // Kept as text, because it is placed unquoted in the JSON and so reaches the parser
        // exactly as spelled.
        const char* amount;
        LineTarget readTarget;
        float readAmount;
    };
    // Amounts are clamped to the range of the motion, 0 to 3 for a push and 0.0005 to 0.02 for a
    // walk. 3e38 still fits a float and becomes 3. A stored walk on time is moved to the frequency
    // but keeps its 0.01, unlike with(), which resets the amount.
    const Case cases[] = {
        {"push within", "scale", "push", "2.5", LineTarget::scale, 2.5f},
        {"push past 3", "scale", "push", "3e38", LineTarget::scale, 3},
        {"push below 0", "scale", "push", "-1e30", LineTarget::scale, 0},
        {"walk past 0.02", "hue", "backAndForth", "0.8", LineTarget::hue, 0.02f},
        {"walk below 0.0005", "hue", "startOver", "0", LineTarget::hue, 0.0005f},
        {"push on the time", "time", "push", "1", LineTarget::time, 1},
        {"walk on the time", "time", "startOver", "0.01", LineTarget::frequency, 0.01f},
    };
    for (const Case& c : cases) {
        const std::string json = std::string(R"({"routes":[{"id":")") + routeIdA + R"(","source":"lows","target":")" + c.target +
                                 R"(","motion":")" + c.motion + R"(","amount":)" + c.amount + "}]}";
        const auto routes = decodeRoutes<LineTarget>(JsonCoding::parse(json), "routes");
        ASSERT_TRUE(routes && routes->size() == 1) << c.what;
        const LineRoute& read = routes->front();
        EXPECT_EQ(read.target, c.readTarget) << c.what;
        EXPECT_EQ(read.amount, c.readAmount) << c.what;
        // Bounding a route a second time must change nothing, so settings stay stable when saved
        // and read repeatedly.
        EXPECT_EQ(read.bounded(), read) << c.what << ": read once, in range";
    }
    // JSON numbers cannot be NaN, so the route is made directly. Comparisons with NaN are false,
    // so clamping by comparison could let it through; it needs a rule of its own.
    LineRoute lost = routeWith(routeIdA, RouteSource::kick, LineTarget::scale, RouteMotion::push, std::nanf(""));
    EXPECT_EQ(lost.bounded().amount, 1.0f) << "a NaN amount becomes the default";
}
