// The visuals side panel on a real controller without output: its header, preview box, quick
// controls, the settings button, and its screenshot.
#include "app/support/AccessibleCrawl.h"
#include "app/support/AccessibleNames.h"
#include "app/support/Screenshot.h"
#include "app/visuals/EffectPicker.h"
#include "app/visuals/IntensitySlider.h"
#include "app/visuals/MirrorView.h"
#include "app/visuals/VisualsPanel.h"
#include "app/visuals/VisualsControls.h"
#include "app/visuals/VisualsTestSupport.h"
#include "app/widgets/DarkLook.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace VisualsTest;

namespace {

// Each test gets its own fixture object, so settingsOpened starts at 0 and counts only the calls
// of the callback that panelOver gives to the panel.
class SidePanel : public VisualsFixture {
protected:
    int settingsOpened = 0;

    // The callback captures this fixture, so the panel must go before the fixture does. The tests
    // keep it in a local declared after the controller, which destroys it before the controller
    // too. Events are processed once after show so that the layout has settled when a test reads
    // sizes and positions.
    std::unique_ptr<VisualsPanel> panelOver(VisualsController& controller, QSize size = {260, 480}) {
        auto panel = std::make_unique<VisualsPanel>(controller, [this] { ++settingsOpened; });
        panel->resize(size);
        panel->show();
        QCoreApplication::processEvents();
        return panel;
    }

    // The comparison is exact and includes alpha, so a pixel blended with the background at a
    // rounded edge does not count as black.
    static bool isBlack(const QImage& image, QPoint at) { return image.pixelColor(at) == QColor(Qt::black); }
};

}  // namespace

TEST_F(SidePanel, TheHeaderNamesWhereTheOutputGoes) {
    const VisualsScreen main = screenNamed(QStringLiteral("eDP-1"), {0, 0, 1920, 1080});
    const VisualsScreen stage = screenNamed(QStringLiteral("Projector on the far wall of the hall (HDMI-1)"), {1920, 0, 1280, 720});
    screens->set({main}, main.displayID);
    VisualsController controller(setup(false));
    const auto panel = panelOver(controller);
    EXPECT_EQ(panel->outputName()->text(), QStringLiteral("Window"));

    // The stage joins the list before it becomes the target, because a display target whose screen
    // is not listed shows as the window, as the end of this test checks.
    screens->set({main, stage}, main.displayID);
    controller.setTarget(OutputTarget::display(stage.displayID));
    EXPECT_EQ(panel->outputName()->text(), stage.name);
    EXPECT_EQ(panel->outputName()->height(), panel->outputName()->sizeHint().height()) << "a long name stays on one line";
    // At the default width of 260 the limit is 248. QRect::right() is the last column inside the
    // label, so a label that ends exactly at the inset gives 247.
    EXPECT_LE(panel->outputName()->geometry().right(), panel->width() - 12) << "cut at the header's inset";
    controller.setTarget(OutputTarget::sharing());
    EXPECT_EQ(panel->outputName()->text(), QStringLiteral("Shared Frames"));
    controller.setTarget(OutputTarget::display(stage.displayID));
    // set emits changed, and that alone must move the name back, since the target is not set
    // again.
    screens->set({main}, main.displayID);
    EXPECT_EQ(panel->outputName()->text(), QStringLiteral("Window")) << "its screen went: back to the window";
}

TEST_F(SidePanel, ThePreviewIsABlackBoxOfTheOutputsShapeWhileTheEffectIsOff) {
    VisualsController controller(setup(false));
    const auto panel = panelOver(controller);
    QWidget* preview = panel->preview();
    // 260 less an inset of 10 on both sides leaves 240, and 240 × 9 / 16 gives a height of 135.
    EXPECT_EQ(preview->width(), 260 - 2 * 10);
    EXPECT_EQ(preview->height(), std::lround(preview->width() * 9.0 / 16.0)) << "16 × 9 until an output is shown";
    EXPECT_EQ(panel->mirrorView(), nullptr);
    const QImage image = preview->grab().toImage();
    // The points are derived from the image's size and not the widget's, because a grab on a
    // scaled screen has more pixels than the widget has units.
    EXPECT_TRUE(isBlack(image, {image.width() / 2, image.height() / 2}));
    EXPECT_TRUE(isBlack(image, {1, image.height() / 2}));
    EXPECT_FALSE(isBlack(image, {0, 0})) << "rounded corners";

    panel->resize(400, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(preview->height(), std::lround(preview->width() * 9.0 / 16.0)) << "fitted to the width";

    // The mirror view comes and goes with the effect, so mirrorView() is asked again after each
    // change instead of keeping its pointer.
    controller.setEffect(VisualsEffect::lines);
    ASSERT_NE(panel->mirrorView(), nullptr) << "a visual shown: the live preview";
    EXPECT_EQ(panel->mirrorView()->geometry(), preview->rect());
    controller.setEffect(VisualsEffect::off);
    EXPECT_EQ(panel->mirrorView(), nullptr);
}

TEST_F(SidePanel, QuickControlsAndTheSettingsButton) {
    VisualsController controller(setup(false));
    const auto panel = panelOver(controller);
    auto* effect = panel->findChild<EffectPicker*>();
    auto* intensity = panel->findChild<IntensitySlider*>();
    auto* camera = panel->findChild<QComboBox*>(QStringLiteral("cameraPicker"));
    // findChild returns null when nothing matches, so the test stops here before it uses any of
    // the three.
    ASSERT_TRUE(effect && intensity && camera);
    EXPECT_TRUE(effect->isVisible());
    EXPECT_TRUE(intensity->isVisible());
    EXPECT_FALSE(camera->isVisible()) << "the terrain is not shown";
    EXPECT_LT(effect->y(), intensity->y());

    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand. Entry 3 is the terrain, as the next check shows.
    effect->setCurrentIndex(3);
    emit effect->activated(3);
    EXPECT_EQ(controller.effect(), VisualsEffect::terrain);
    EXPECT_TRUE(camera->isVisible());
    EXPECT_LT(effect->y(), camera->y());
    EXPECT_LT(camera->y(), intensity->y());

    EXPECT_EQ(panel->settingsButton()->text(), QStringLiteral("All VFX Settings…"));
    QTest::mouseClick(panel->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(controller.effect(), VisualsEffect::terrain) << "the button changes nothing else";
}

TEST_F(SidePanel, Screenshot) {
    VisualsController controller(setup(false));
    // In the main window's dark look, which the panel's controls and labels inherit.
    QWidget window;
    // The palette sits on the window, and the panel takes it over as its child.
    window.setPalette(DarkLook::palette());
    // The window owns the panel through the parent argument. It is declared after the controller,
    // so both are gone before the controller is.
    auto* panel = new VisualsPanel(controller, [] {}, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    window.resize(260, 420);
    window.show();
    AppTest::processFor(0.05);
    EXPECT_TRUE(AppTest::matchesReference(panel->grab().toImage(), QStringLiteral("visuals-panel")));
}

// Every object of the side panel and of the VFX tab, each visual shown in turn, answers what a
// screen reader asks (in a forked child, each call bounded), the panel's scroll area asked for
// a child past its children too.
TEST_F(SidePanel, EveryObjectAnswersScreenReaders) {
    // Switched on before the widgets are made, so that they are built and updated with
    // accessibility active.
    QAccessible::setActive(true);
    VisualsController controller(setup(false));
    const std::unique_ptr<VisualsPanel> panel = panelOver(controller);
    VisualsControls tab(controller);
    tab.show();
    for (const VisualsEffect effect : {VisualsEffect::lines, VisualsEffect::terrain, VisualsEffect::universe}) {
        controller.setEffect(effect);
        // Lets the controls that the new effect shows or hides settle before they are crawled.
        QCoreApplication::processEvents();
        const AppTest::BoundedRun run = AppTest::crawlBounded({{QAccessible::queryAccessibleInterface(panel.get()), "panel"},
                                                               {QAccessible::queryAccessibleInterface(&tab), "VFX tab"}});
        // The list type is spelled out because the two pointers have different types, from which
        // none could be deduced.
        for (QWidget* shown : std::initializer_list<QWidget*>{panel.get(), &tab}) {
            EXPECT_EQ(AppTest::misnamedControls(shown), std::vector<std::string>{}) << "every control the keyboard reaches is named by its label";
            EXPECT_EQ(AppTest::blankCells(shown), std::vector<std::string>{}) << "no cell is blank";
        }
        EXPECT_EQ(run.fault, "");
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(run.failures.empty()) << run.failures.front();
        // Guards against a crawl that finds no failure because it reached hardly any object.
        EXPECT_GT(run.reports.size(), 20u);
    }
}
