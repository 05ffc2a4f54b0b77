// Turning a visual on where the window system offers no OpenGL at all (a remote X session, a
// machine without GLX or EGL): the suite runs its own program again with Qt's OpenGL
// integration turned off, since that is chosen when the application starts.
#include "app/support/SuiteAgain.h"
#include "app/visuals/EffectPicker.h"
#include "app/visuals/VisualsControls.h"
#include "app/visuals/VisualsPanel.h"
#include "app/visuals/VisualsTestSupport.h"
#include "app/visuals/display/TestPatternRenderer.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QOpenGLWidget>
#include <QSignalSpy>

using namespace VisualsTest;

namespace {

// Set in the program started without OpenGL.
const char* const insideVariable = "RAVELMINT_TEST_WITHOUT_OPENGL";

class WithoutOpenGLInside : public VisualsFixture {};

}  // namespace

TEST(VisualsWithoutOpenGL, AVisualIsRefusedWithItsReasonAndTheWindowsDrawOn) {
    if (qEnvironmentVariableIsSet(insideVariable)) GTEST_SKIP() << "the program started without OpenGL runs the cases inside";
    const AppTest::SuiteRun run = AppTest::runSuiteAgain(
        {{QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none")}, {QString::fromLatin1(insideVariable), QStringLiteral("1")}},
        QStringLiteral("WithoutOpenGLInside.*"));
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_FALSE(run.crashed) << "it crashed:\n" << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << run.output.toStdString();
}

TEST_F(WithoutOpenGLInside, FromThePanel) {
    if (!qEnvironmentVariableIsSet(insideVariable)) GTEST_SKIP() << "runs in a program started without OpenGL";
    auto record = std::make_shared<RendererRecord>();
    VisualsController::Setup made = setup(true);
    made.renderers = TestPatternRenderer::factory(record);
    VisualsController controller(std::move(made));
    QSignalSpy failed(&controller, &VisualsController::failed);
    QSignalSpy effectChanged(&controller, &VisualsController::effectChanged);
    // The main window's lower row, with the visuals panel.
    QWidget window;
    window.resize(600, 400);
    auto* row = new QHBoxLayout(&window);
    row->addWidget(new QWidget(&window), 1);
    auto* panel = new VisualsPanel(controller, [] {}, &window);
    row->addWidget(panel);
    window.show();
    window.repaint();

    choose(panel->findChild<EffectPicker*>(), 1);  // Lines
    ASSERT_EQ(failed.count(), 1);
    const QString message = failed.front().front().toString();
    EXPECT_EQ(message, QStringLiteral("The visuals need OpenGL 4.3, but this system offers no OpenGL for the application."));
    EXPECT_EQ(controller.effect(), VisualsEffect::off);
    EXPECT_EQ(effectChanged.count(), 0) << "no view heard of a visual it would show";
    EXPECT_EQ(panel->findChild<EffectPicker*>()->currentText(), QStringLiteral("Off"));
    EXPECT_EQ(panel->mirrorView(), nullptr);
    EXPECT_TRUE(window.findChildren<QOpenGLWidget*>().isEmpty()) << "no OpenGL view the window cannot draw";
    EXPECT_TRUE(record->made().empty());
    // Drawn and flushed at once: where the window took an OpenGL view, this is where it fell.
    window.update();
    window.repaint();
    EXPECT_FALSE(window.grab().isNull());
}

TEST_F(WithoutOpenGLInside, FromTheVisualsTab) {
    if (!qEnvironmentVariableIsSet(insideVariable)) GTEST_SKIP() << "runs in a program started without OpenGL";
    VisualsController controller(setup(true));
    QSignalSpy failed(&controller, &VisualsController::failed);
    VisualsPanel panel(controller, [] {});
    panel.show();
    VisualsControls tab(controller);
    tab.show();
    tab.repaint();

    choose(tab.findChild<EffectPicker*>(), 2);  // Universe
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.front().front().toString().contains(QStringLiteral("OpenGL 4.3")));
    EXPECT_EQ(controller.effect(), VisualsEffect::off);
    tab.settle();
    EXPECT_TRUE(tab.findChildren<QOpenGLWidget*>().isEmpty());
    EXPECT_TRUE(panel.findChildren<QOpenGLWidget*>().isEmpty());
    panel.repaint();
    tab.repaint();
}
