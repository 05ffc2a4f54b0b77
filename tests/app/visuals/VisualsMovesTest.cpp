// MIDI moves of the visuals controller: the intensity, knobs by group and slot of the shown
// visual, and the amounts of its motion routes, with the travel of 64 that MIDI uses.
#include "app/visuals/VisualsTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace VisualsTest;

namespace {

// Handed to each move. A relative step covers 1/64 of the knob's range, unless the knob's own step
// is larger: the intensity, 0 to 1.5, moves by 1.5 / 64 = 0.0234375.
constexpr double travel = 64;
using Group = VisualsGroup;

class VisualsMoves : public VisualsFixture {
protected:
    // Built with the fixture and therefore before SetUp(), so setup(false) can use what the base's
    // constructor has made and nothing later.
    VisualsController controller{setup(false)};

    // Shows `effect` and forgets what showing it saved, so a test sees only the move's saves.
    void show(VisualsEffect effect) {
        // The effect goes first and the keys are removed after it. The other way round, whatever
        // showing the visual saves would remain and saved() would be true before any move.
        controller.setEffect(effect);
        for (const QString& key : {VisualsController::terrainKey, VisualsController::linesKey, VisualsController::universeKey})
            defaults->remove(key);
    }
    // Tells whether the key exists, not what it holds, so it speaks about a move only after show()
    // has cleared the keys.
    bool saved(const QString& key) const { return defaults->contains(key); }
};

MIDIControlMove by(std::int64_t steps) { return MIDIControlMove::by(steps); }
// An absolute position from 0 to 1 with no earlier position given. The sweep further down passes
// the control's last position as the second argument instead.
MIDIControlMove to(double position) { return MIDIControlMove::to(position, std::nullopt); }

}  // namespace

TEST_F(VisualsMoves, IntensityMovesOnlyWhileAVisualIsShown) {
    QSignalSpy changed(&controller, &VisualsController::intensityChanged);
    controller.move(VisualsSlot::intensity(), by(1), travel);
    EXPECT_EQ(controller.intensity(), 1.0f) << "no visual shown";

    show(VisualsEffect::lines);
    controller.move(VisualsSlot::intensity(), by(1), travel);
    // Compared exactly: 1 + 1.5 / 64 has a finite binary form that fits a float.
    EXPECT_EQ(controller.intensity(), 1.0234375f) << "1.5 / 64 per step";
    controller.move(VisualsSlot::intensity(), to(0.5), travel);
    EXPECT_EQ(controller.intensity(), 0.75f);
    controller.move(VisualsSlot::intensity(), to(1), travel);
    // The move before has put the intensity at 1.5, so these three steps have nowhere to go. The
    // signal count of 3 is thus the first step while shown, to(0.5) and to(1).
    controller.move(VisualsSlot::intensity(), by(3), travel);
    EXPECT_EQ(controller.intensity(), 1.5f);
    EXPECT_EQ(changed.count(), 3) << "the move that stays at the top tells nobody";
    EXPECT_FALSE(saved(QStringLiteral("intensity")));
}

TEST_F(VisualsMoves, KnobsMoveThroughTheShownVisualsTable) {
    struct Case {
        const char* what;
        VisualsEffect effect;
        VisualsSlot slot;
        MIDIControlMove move;
        // Sets the knob's start value through the controller; left empty, the knob starts from
        // what the controller holds.
        std::function<void(VisualsController&)> prepare;
        std::function<float(const VisualsController&)> read;
        float expected;
        QString key;
    };
    // Turns a change of LineSettings into a `prepare` function: it reads the current settings,
    // changes one field and sets the whole again, so the other fields keep their values.
    const auto lines = [](std::function<void(LineSettings&)> change) {
        return [change](VisualsController& c) {
            LineSettings s = c.lineSettings();
            change(s);
            c.setLineSettings(s);
        };
    };
    // A step is the larger of range / 64 and the knob's own step, and the result is snapped to the
    // knob's stops. Zoom: 2.4 / 64 = 0.0375 is less than 0.05, so 1.0 goes up by 0.05. Brightness
    // has no step of its own and gains 2.3 / 64. Density: 90 + 2.875 = 92.875 becomes 93. Species:
    // 10 / 64 is less than 1, so 5 becomes 6.
    const Case cases[] = {
        {"lines Zoom: the step 0.05 beats 2.4 / 64", VisualsEffect::lines, VisualsSlot::knob(Group::space, 1), by(1),
         lines([](LineSettings& s) { s.scale = 1.0f; }), [](const VisualsController& c) { return c.lineSettings().scale; },
         float(double(LineSettings().scale) + 8 * double(0.05f)),  // the default plus 8 steps, in the knob's own floats
         VisualsController::linesKey},
        {"lines Hue halfway", VisualsEffect::lines, VisualsSlot::knob(Group::look, 4), to(0.5), {},
         [](const VisualsController& c) { return c.lineSettings().hue; }, 180.0f, VisualsController::linesKey},
        {"lines Brightness, no step", VisualsEffect::lines, VisualsSlot::knob(Group::look, 1), by(1),
         lines([](LineSettings& s) { s.brightness = 1.0f; }), [](const VisualsController& c) { return c.lineSettings().brightness; },
         float(1.0 + 2.3 / 64), VisualsController::linesKey},
        {"lines Depth moves while the form hides it", VisualsEffect::lines, VisualsSlot::knob(Group::space, 3), to(1),
         lines([](LineSettings& s) { s.space = LineSpace::flat; }), [](const VisualsController& c) { return c.lineSettings().depth; },
         LineSettings::depthRange.upperBound, VisualsController::linesKey},
        {"terrain Density: 90 + 2.875 snapped to a whole row", VisualsEffect::terrain, VisualsSlot::knob(Group::form, 2), by(1), {},
         [](const VisualsController& c) { return c.settings().rows; }, 93.0f, VisualsController::terrainKey},
        {"terrain space 8 is Distance", VisualsEffect::terrain, VisualsSlot::knob(Group::space, 8), to(1), {},
         [](const VisualsController& c) { return c.settings().distance; }, TerrainSettings::distanceRange.upperBound,
         VisualsController::terrainKey},
        {"universe Species: the step 1 beats 10 / 64", VisualsEffect::universe, VisualsSlot::knob(Group::form, 3), by(1),
         [](VisualsController& c) {
             UniverseSettings s = c.universeSettings();
             s.species = 5;
             c.setUniverseSettings(s);
         },
         [](const VisualsController& c) { return c.universeSettings().species; }, 6.0f, VisualsController::universeKey},
    };
    for (const Case& c : cases) {
        // Off first, then the preparation, then show(): the start value is set while no visual is
        // shown, and show() clears what setting it saved. Preparing after show() could make the
        // check of saved() pass without the move.
        controller.setEffect(VisualsEffect::off);
        if (c.prepare) c.prepare(controller);
        show(c.effect);
        controller.move(c.slot, c.move, travel);
        // Exact equality is meant. The expected values are computed the way the knob does it, down
        // to the rounding of its floats.
        EXPECT_EQ(c.read(controller), c.expected) << c.what;
        EXPECT_TRUE(saved(c.key)) << c.what;
    }
}

// A MIDI knob stops where the knob's slider does: a sweep of an absolute control from 0 to 127
// reaches every stop, 0 and the default among them, and a relative control turned one step
// at a time passes through the same stops as the slider's keys.
TEST_F(VisualsMoves, AMIDISweepReachesZeroAndTheDefault) {
    struct Case {
        const char* what;
        VisualsEffect effect;
        VisualsSlot slot;
        std::function<float(const VisualsController&)> read;
        std::vector<float> stops;  // as the slider stops, from the lower end up
    };
    // The stops lie 15 apart, counted from the default, with both ends of the range and 0 added.
    // From 20 they go down over 5 and -10 to -70 and then end at -80; 0 sits between -10 and 5
    // although it is not a multiple of 15 away from 20.
    const Case cases[] = {
        {"universe tilt (default 20)", VisualsEffect::universe, VisualsSlot::knob(Group::space, 4),
         [](const VisualsController& c) { return c.universeSettings().tilt; },
         {-80, -70, -55, -40, -25, -10, 0, 5, 20, 35, 50, 65, 80}},
        {"lines tilt (default 10)", VisualsEffect::lines, VisualsSlot::knob(Group::space, 4),
         [](const VisualsController& c) { return c.lineSettings().tilt; },
         {-80, -65, -50, -35, -20, -5, 0, 10, 25, 40, 55, 70, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.effect);
        std::vector<float> swept;
        for (int value = 0; value <= 127; ++value) {
            // The previous position tells the move which stretch was passed. Tilt 0 is the middle
            // of -80 to 80, at 63.5 of 127: value 63 means about -0.63 and value 64 about 0.63, so
            // no value hits it exactly. The first value has no predecessor.
            controller.move(c.slot, MIDIControlMove::to(value / 127.0, value > 0 ? std::optional<double>((value - 1) / 127.0) : std::nullopt),
                            travel);
            // Several control values rest on the same stop, so a reading is kept when it differs
            // from the last one. A knob that jumped back would add an entry and fail the
            // comparison.
            if (swept.empty() || swept.back() != c.read(controller)) swept.push_back(c.read(controller));
        }
        EXPECT_EQ(swept, c.stops);

        // The sweep ended at position 1, so this starts at the upper end, 80.
        std::vector<float> turned{c.read(controller)};
        while (turned.back() > c.stops.front()) {
            // One step of travel would be 160 / 64 = 2.5, less than the 15 between stops, and
            // still each turn has to reach the next stop.
            controller.move(c.slot, by(-1), travel);
            turned.push_back(c.read(controller));
            // Keeps a knob that sticks at some value from looping forever; 13 readings are
            // expected, far below 40.
            ASSERT_LT(turned.size(), 40u);
        }
        std::reverse(turned.begin(), turned.end());
        EXPECT_EQ(turned, c.stops) << "one step at a time, down from the upper end";
    }
}

TEST_F(VisualsMoves, MovesThatReachNothingChangeAndSaveNothing) {
    LineSettings low = controller.lineSettings();
    low.scale = LineSettings::scaleRange.lowerBound;
    // Done before show(), which clears the save it causes, and before the spy exists, so neither
    // check below sees this edit.
    controller.setLineSettings(low);
    show(VisualsEffect::lines);
    QSignalSpy linesChanged(&controller, &VisualsController::lineSettingsChanged);
    controller.move(VisualsSlot::knob(Group::space, 1), by(-1), travel);
    EXPECT_EQ(controller.lineSettings(), low) << "Zoom at its lower bound";
    // A slot number beyond the table of the shown visual. The two moves after it do the same for
    // motion routes, which count from 1: 0 lies just before the first and size + 1 just past the
    // last.
    controller.move(VisualsSlot::knob(Group::form, 9), by(1), travel);
    controller.move(VisualsSlot::motion(0), by(1), travel);
    controller.move(VisualsSlot::motion(std::int64_t(low.routes.size()) + 1), by(1), travel);
    EXPECT_EQ(linesChanged.count(), 0);
    EXPECT_FALSE(saved(VisualsController::linesKey));

    show(VisualsEffect::terrain);
    // A copy to compare with after both of the moves that follow, the second of them with the
    // effect off.
    const TerrainSettings terrain = controller.settings();
    QSignalSpy terrainChanged(&controller, &VisualsController::settingsChanged);
    controller.move(VisualsSlot::knob(Group::form, 1), by(5), travel);
    EXPECT_EQ(controller.settings(), terrain) << "the terrain has no form slot 1 (Speed elsewhere)";
    EXPECT_EQ(terrainChanged.count(), 0);

    // Set directly and not through show(), which would remove the terrain's key and make the last
    // check pass whatever the moves had saved.
    controller.setEffect(VisualsEffect::off);
    controller.move(VisualsSlot::knob(Group::form, 2), by(5), travel);
    EXPECT_EQ(controller.settings(), terrain) << "no visual shown";
    EXPECT_FALSE(saved(VisualsController::terrainKey));
}

TEST_F(VisualsMoves, MotionMovesARoutesAmountWithinItsMotionsRange) {
    UniverseSettings settings = controller.universeSettings();
    // One route for each of three motions. The push has a wide range of amounts, the other two
    // share a much smaller one. The local `settings` is kept to compare ids and the other fields
    // at the end.
    settings.routes = {Route<UniverseTarget>(RouteSource::kick, UniverseTarget::zoom, RouteMotion::push, 1.0f),
                       Route<UniverseTarget>(RouteSource::lows, UniverseTarget::hue, RouteMotion::backAndForth, 0.01f),
                       Route<UniverseTarget>(RouteSource::mids, UniverseTarget::tilt, RouteMotion::startOver, 0.01f)};
    controller.setUniverseSettings(settings);
    show(VisualsEffect::universe);
    QSignalSpy changed(&controller, &VisualsController::universeSettingsChanged);

    controller.move(VisualsSlot::motion(1), by(1), travel);
    // Motion slot 1 is routes[0], and one step is 1/64 of the push's range of 3: 1.0 + 0.046875.
    EXPECT_EQ(controller.universeSettings().routes[0].amount, 1.046875f) << "3 / 64 per step";
    EXPECT_TRUE(saved(VisualsController::universeKey));

    const float walkBounds[] = {0.0005f, 0.02f};
    for (std::int64_t route : {2, 3}) {
        // Reads the controller's settings anew at each call, so it gives the amount after the
        // latest move. The slot counts from 1, the vector from 0.
        const auto at = [&] { return controller.universeSettings().routes[std::size_t(route - 1)].amount; };
        // Far more than the range holds: a step is 0.0195 / 64, about 0.0003, so 1000 of them
        // would add about 0.3. The amount has to stop at the bound, here and on the way down.
        controller.move(VisualsSlot::motion(route), by(1000), travel);
        EXPECT_EQ(at(), walkBounds[1]) << route;
        controller.move(VisualsSlot::motion(route), by(-1000), travel);
        EXPECT_EQ(at(), walkBounds[0]) << route;
        controller.move(VisualsSlot::motion(route), to(1), travel);
        EXPECT_EQ(at(), walkBounds[1]) << route;
    }
    const auto& routes = controller.universeSettings().routes;
    // A move may touch nothing of a route but its amount; a changed id would make it a different
    // route to whoever refers to it.
    for (std::size_t i = 0; i < routes.size(); ++i) {
        EXPECT_EQ(routes[i].id, settings.routes[i].id);
        EXPECT_EQ(routes[i].target, settings.routes[i].target);
        EXPECT_EQ(routes[i].motion, settings.routes[i].motion);
        EXPECT_EQ(routes[i].source, settings.routes[i].source);
    }
    // One change for the push, then three for each of the two other routes: 0.01 to 0.02, to
    // 0.0005 and back to 0.02.
    EXPECT_EQ(changed.count(), 7);
}
