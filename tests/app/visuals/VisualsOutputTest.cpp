// The output side of the visuals controller that needs no OpenGL: targets, screens, the
// output's name, the frame schedule, and what happens where no OpenGL context can be made.
#include "app/visuals/EffectPicker.h"
#include "app/visuals/FrameSchedule.h"
#include "app/visuals/SceneView.h"
#include "app/visuals/VisualsFailure.h"
#include "app/visuals/VisualsHost.h"
#include "app/visuals/VisualsTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace VisualsTest;

namespace {

class ControllerOutput : public VisualsFixture {
protected:
    // The two screens lie side by side, `stage` starting where `main` ends at x = 320. Which of
    // them is the main one is told by the tests through screens->main, not by the position.
    VisualsScreen main = screenNamed(QStringLiteral("eDP-1"), {0, 0, 320, 180});
    VisualsScreen stage = screenNamed(QStringLiteral("HDMI-1"), {320, 0, 320, 180});
};

}  // namespace

TEST(VisualsScreen, DisplayNumberIsTheFnv1aHashOfTheName) {
    struct Case {
        const char* name;
        std::uint32_t number;
    };
    // The published 32-bit FNV-1a values of these texts.
    const Case cases[] = {{"", 0x811c9dc5u}, {"a", 0xe40c292cu}, {"foobar", 0xbf9cf968u}};
    for (const Case& c : cases) EXPECT_EQ(VisualsScreen::displayIDOf(QString::fromUtf8(c.name)), c.number) << c.name;
    // Screens are told apart by this number, so connectors that differ in one character must not
    // share it.
    EXPECT_NE(VisualsScreen::displayIDOf(QStringLiteral("HDMI-1")), VisualsScreen::displayIDOf(QStringLiteral("HDMI-2")));
}

TEST(SystemScreens, AScreenIsShownByItsMonitorsOwnNameWhereItTellsOne) {
    using Monitor = SystemScreens::Monitor;
    struct Case {
        const char* what;
        std::vector<Monitor> monitors;
        std::vector<QString> shown;
    };
    const auto names = [](std::initializer_list<const char*> texts) {
        std::vector<QString> made;
        for (const char* text : texts) made.push_back(QString::fromUtf8(text));
        return made;
    };
    // Each monitor is its connector, maker and model. The trimmed model is preferred; with a maker
    // alone the connector is added, and with neither the connector stands by itself. The monitors
    // are passed together because a name is judged against the others: two equal models both get
    // their connector, while the one that is unique stays plain.
    const Case cases[] = {
        {"the model, which carries the brand", {{"DP-1", "Dell Inc.", "DELL U2720Q"}}, names({"DELL U2720Q"})},
        {"padding cut", {{"HDMI-1", "LG Electronics", " LG HDR 4K  "}}, names({"LG HDR 4K"})},
        {"no EDID (a virtual screen)", {{"screen", "", ""}}, names({"screen"})},
        {"a maker without a model", {{"DP-2", "Dell Inc.", ""}}, names({"Dell Inc. (DP-2)"})},
        {"two alike tell their connectors",
         {{"eDP-1", "BOE", "NE135FBM-N41"}, {"DP-1", "Dell Inc.", "DELL U2720Q"}, {"DP-2", "Dell Inc.", "DELL U2720Q"}},
         names({"NE135FBM-N41", "DELL U2720Q (DP-1)", "DELL U2720Q (DP-2)"})},
    };
    for (const Case& c : cases) EXPECT_EQ(SystemScreens::shownNames(c.monitors), c.shown) << c.what;
}

TEST(SceneView, APressNearAnEdgeOfTheFramelessWindowResizesIt) {
    const QSize size(320, 180);
    struct Case {
        QPoint point;
        Qt::Edges edges;
    };
    // The margin is 6 pixels: x = 5 still takes the left edge and x = 6 no longer does. On the far
    // side the last pixel is 319, or 179 downwards. Near a corner both edges are returned
    // together, and in the middle none.
    const Case cases[] = {
        {{160, 90}, {}},
        {{0, 90}, Qt::LeftEdge},
        {{5, 90}, Qt::LeftEdge},
        {{6, 90}, {}},
        {{319, 90}, Qt::RightEdge},
        {{160, 0}, Qt::TopEdge},
        {{160, 179}, Qt::BottomEdge},
        {{2, 2}, Qt::LeftEdge | Qt::TopEdge},
        {{317, 177}, Qt::RightEdge | Qt::BottomEdge},
    };
    for (const Case& c : cases) EXPECT_EQ(SceneView::resizeEdges(c.point, size), c.edges) << c.point.x() << "," << c.point.y();
}

TEST(FrameSchedule, KeepsSixtyFramesASecondWithoutBursts) {
    FrameSchedule schedule(1.0 / 60);
    EXPECT_DOUBLE_EQ(schedule.start(10), 1.0 / 60);
    struct Step {
        const char* what;
        double drawnAt;  // seconds after the start
        double wait;     // until the next frame
    };
    // One schedule runs through all the steps, so their order matters. Frames are due at multiples
    // of 1/60 s after the start: drawn 1 ms after 2/60, the next is still due at 3/60. At 6/60 the
    // frame due at 5/60 has already passed, so counting starts anew from there instead of giving
    // waits of zero until it has caught up.
    const Step steps[] = {
        {"on time", 1.0 / 60, 1.0 / 60},
        {"a millisecond late: the next one waits less", 2.0 / 60 + 0.001, 1.0 / 60 - 0.001},
        {"early", 3.0 / 60 - 0.002, 1.0 / 60 + 0.002},
        {"a whole frame late: a new count, no catching up", 6.0 / 60, 1.0 / 60},
        {"the new count goes on", 7.0 / 60, 1.0 / 60},
    };
    // Adding 10 to the small times rounds their last digits, hence the tolerance.
    for (const Step& step : steps) EXPECT_NEAR(schedule.next(10 + step.drawnAt), step.wait, 1e-9) << step.what;
}

TEST_F(ControllerOutput, TargetsAndTheirNames) {
    // Filled in directly before the controller is built, so it finds both screens at its start.
    // Later changes go through screens->set(), which tells the controller.
    screens->screens = {main, stage};
    screens->main = main.displayID;
    VisualsController controller(setup(false));
    QSignalSpy targetChanged(&controller, &VisualsController::targetChanged);
    // With a second screen present the controller starts on the one that is not the main screen.
    EXPECT_EQ(controller.outputName(), QStringLiteral("HDMI-1"));

    controller.setTarget(OutputTarget::display(stage.displayID));
    EXPECT_EQ(targetChanged.count(), 0) << "the current target again";
    controller.setTarget(OutputTarget::window());
    EXPECT_EQ(controller.outputName(), QStringLiteral("Window"));
    controller.setTarget(OutputTarget::sharing());
    EXPECT_EQ(controller.outputName(), QStringLiteral("Shared Frames"));
    // One for the window and one for sharing; setting the display it already had was not counted.
    EXPECT_EQ(targetChanged.count(), 2);
    EXPECT_FALSE(controller.isOutputShown()) << "no visual is shown: nothing opens";
    controller.setTarget(OutputTarget::display(12345));
    EXPECT_EQ(controller.outputName(), QString()) << "no screen has that number";
}

TEST_F(ControllerOutput, AScreenThatGoesAwayTakesItsDisplayTargetToTheWindow) {
    screens->screens = {main, stage};
    screens->main = main.displayID;
    VisualsController controller(setup(false));
    QSignalSpy screensChanged(&controller, &VisualsController::screensChanged);
    ASSERT_EQ(controller.target(), OutputTarget::display(stage.displayID));

    const VisualsScreen third = screenNamed(QStringLiteral("HDMI-2"), {640, 0, 320, 180});
    screens->set({main, stage, third}, main.displayID);
    EXPECT_EQ(screensChanged.count(), 1);
    EXPECT_EQ(controller.target(), OutputTarget::display(stage.displayID)) << "another screen came: nothing moves";

    // `stage` is gone while `third` has come to stay. The target goes to the window and not to
    // another screen, so the output does not jump to a display nobody chose.
    screens->set({main, third}, main.displayID);
    EXPECT_EQ(controller.screens(), (std::vector<VisualsScreen>{main, third}));
    EXPECT_EQ(controller.target(), OutputTarget::window());

    controller.setTarget(OutputTarget::sharing());
    screens->set({main}, main.displayID);
    EXPECT_EQ(controller.target(), OutputTarget::sharing()) << "only a lost display is repaired";
}

TEST_F(ControllerOutput, WithoutOpenGLAVisualIsRefusedBeforeAnyoneHearsOfIt) {
    // Offscreen without an X display, as this suite runs: no context can be made.
    try {
        // Tried first to learn what the machine can do. If it succeeds, GTEST_SKIP() returns from
        // the test, so the code after the catch runs only where making a host has failed.
        VisualsHost::make();
        GTEST_SKIP() << "this environment offers OpenGL 4.3";
    } catch (const VisualsFailure&) {
    }
    // Unlike the other tests of this file, this one passes true, so choosing a visual really tries
    // to make its output.
    VisualsController controller(setup(true));
    QSignalSpy failed(&controller, &VisualsController::failed);
    QSignalSpy effectChanged(&controller, &VisualsController::effectChanged);
    EffectPicker picker(controller);

    // Choosing moves the picker to Lines by itself. Since effectChanged is not sent, the picker
    // has to return to Off without that signal.
    choose(&picker, 1);  // Lines
    // An ASSERT, because the next line takes the first entry of the list, which must not be empty.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.front().front().toString().contains(QStringLiteral("OpenGL 4.3"))) << failed.front().front().toString().toStdString();
    EXPECT_EQ(controller.effect(), VisualsEffect::off);
    EXPECT_EQ(effectChanged.count(), 0) << "the views never see a visual they would make OpenGL views for";
    EXPECT_EQ(picker.currentText(), QStringLiteral("Off")) << "the picker shows what is shown";
    // A refused visual does not count as a use.
    EXPECT_EQ(uses->count("vfx"), 0);
    EXPECT_FALSE(controller.isOutputShown());
    EXPECT_EQ(controller.outputWindow(), nullptr);

    // Set on the controller without the picker this time, and the refusal has to be the same. The
    // first failure must not silence the second.
    controller.setEffect(VisualsEffect::universe);
    EXPECT_EQ(failed.count(), 2) << "every try is reported";
    EXPECT_EQ(controller.effect(), VisualsEffect::off);
    EXPECT_EQ(effectChanged.count(), 0);
}
