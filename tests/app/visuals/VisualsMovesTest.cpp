// MIDI moves of the visuals controller: the intensity, knobs by group and slot of the shown
// visual, and the amounts of its motion routes, with the travel of 64 that MIDI uses.
#include "app/visuals/VisualsTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <string>

using namespace VisualsTest;

namespace {

constexpr double travel = 64;
using Group = VisualsGroup;

class VisualsMoves : public VisualsFixture {
protected:
    VisualsController controller{setup(false)};

    // Shows `effect` and forgets what showing it saved, so a test sees only the move's saves.
    void show(VisualsEffect effect) {
        controller.setEffect(effect);
        for (const QString& key : {VisualsController::terrainKey, VisualsController::linesKey, VisualsController::universeKey})
            defaults->remove(key);
    }
    bool saved(const QString& key) const { return defaults->contains(key); }
};

MIDIControlMove by(std::int64_t steps) { return MIDIControlMove::by(steps); }
MIDIControlMove to(double position) { return MIDIControlMove::to(position, std::nullopt); }

}  // namespace

TEST_F(VisualsMoves, IntensityMovesOnlyWhileAVisualIsShown) {
    QSignalSpy changed(&controller, &VisualsController::intensityChanged);
    controller.move(VisualsSlot::intensity(), by(1), travel);
    EXPECT_EQ(controller.intensity(), 1.0f) << "no visual shown";

    show(VisualsEffect::lines);
    controller.move(VisualsSlot::intensity(), by(1), travel);
    EXPECT_EQ(controller.intensity(), 1.0234375f) << "1.5 / 64 per step";
    controller.move(VisualsSlot::intensity(), to(0.5), travel);
    EXPECT_EQ(controller.intensity(), 0.75f);
    controller.move(VisualsSlot::intensity(), to(1), travel);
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
        std::function<void(VisualsController&)> prepare;
        std::function<float(const VisualsController&)> read;
        float expected;
        QString key;
    };
    const auto lines = [](std::function<void(LineSettings&)> change) {
        return [change](VisualsController& c) {
            LineSettings s = c.lineSettings();
            change(s);
            c.setLineSettings(s);
        };
    };
    const Case cases[] = {
        {"lines Zoom: the step 0.05 beats 2.4 / 64", VisualsEffect::lines, VisualsSlot::knob(Group::space, 1), by(1),
         lines([](LineSettings& s) { s.scale = 1.0f; }), [](const VisualsController& c) { return c.lineSettings().scale; },
         float(double(0.1f) + 19 * double(0.05f)),  // the lower bound plus 19 steps, in the knob's own floats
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
        controller.setEffect(VisualsEffect::off);
        if (c.prepare) c.prepare(controller);
        show(c.effect);
        controller.move(c.slot, c.move, travel);
        EXPECT_EQ(c.read(controller), c.expected) << c.what;
        EXPECT_TRUE(saved(c.key)) << c.what;
    }
}

TEST_F(VisualsMoves, MovesThatReachNothingChangeAndSaveNothing) {
    LineSettings low = controller.lineSettings();
    low.scale = LineSettings::scaleRange.lowerBound;
    controller.setLineSettings(low);
    show(VisualsEffect::lines);
    QSignalSpy linesChanged(&controller, &VisualsController::lineSettingsChanged);
    controller.move(VisualsSlot::knob(Group::space, 1), by(-1), travel);
    EXPECT_EQ(controller.lineSettings(), low) << "Zoom at its lower bound";
    controller.move(VisualsSlot::knob(Group::form, 9), by(1), travel);
    controller.move(VisualsSlot::motion(0), by(1), travel);
    controller.move(VisualsSlot::motion(std::int64_t(low.routes.size()) + 1), by(1), travel);
    EXPECT_EQ(linesChanged.count(), 0);
    EXPECT_FALSE(saved(VisualsController::linesKey));

    show(VisualsEffect::terrain);
    const TerrainSettings terrain = controller.settings();
    QSignalSpy terrainChanged(&controller, &VisualsController::settingsChanged);
    controller.move(VisualsSlot::knob(Group::form, 1), by(5), travel);
    EXPECT_EQ(controller.settings(), terrain) << "the terrain has no form slot 1 (Speed elsewhere)";
    EXPECT_EQ(terrainChanged.count(), 0);

    controller.setEffect(VisualsEffect::off);
    controller.move(VisualsSlot::knob(Group::form, 2), by(5), travel);
    EXPECT_EQ(controller.settings(), terrain) << "no visual shown";
    EXPECT_FALSE(saved(VisualsController::terrainKey));
}

TEST_F(VisualsMoves, MotionMovesARoutesAmountWithinItsMotionsRange) {
    UniverseSettings settings = controller.universeSettings();
    settings.routes = {Route<UniverseTarget>(RouteSource::kick, UniverseTarget::zoom, RouteMotion::push, 1.0f),
                       Route<UniverseTarget>(RouteSource::lows, UniverseTarget::hue, RouteMotion::backAndForth, 0.01f),
                       Route<UniverseTarget>(RouteSource::mids, UniverseTarget::tilt, RouteMotion::startOver, 0.01f)};
    controller.setUniverseSettings(settings);
    show(VisualsEffect::universe);
    QSignalSpy changed(&controller, &VisualsController::universeSettingsChanged);

    controller.move(VisualsSlot::motion(1), by(1), travel);
    EXPECT_EQ(controller.universeSettings().routes[0].amount, 1.046875f) << "3 / 64 per step";
    EXPECT_TRUE(saved(VisualsController::universeKey));

    const float walkBounds[] = {0.0005f, 0.02f};
    for (std::int64_t route : {2, 3}) {
        const auto at = [&] { return controller.universeSettings().routes[std::size_t(route - 1)].amount; };
        controller.move(VisualsSlot::motion(route), by(1000), travel);
        EXPECT_EQ(at(), walkBounds[1]) << route;
        controller.move(VisualsSlot::motion(route), by(-1000), travel);
        EXPECT_EQ(at(), walkBounds[0]) << route;
        controller.move(VisualsSlot::motion(route), to(1), travel);
        EXPECT_EQ(at(), walkBounds[1]) << route;
    }
    const auto& routes = controller.universeSettings().routes;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        EXPECT_EQ(routes[i].id, settings.routes[i].id);
        EXPECT_EQ(routes[i].target, settings.routes[i].target);
        EXPECT_EQ(routes[i].motion, settings.routes[i].motion);
        EXPECT_EQ(routes[i].source, settings.routes[i].source);
    }
    EXPECT_EQ(changed.count(), 7);
}
