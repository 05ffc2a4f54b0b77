// The settings window's VFX tab on a real controller without output: the route editor, the
// universe's rules, the two columns by effect, the live markers, the reset, the tab's width and
// its screenshot.
#include "app/settings/SettingsWindow.h"
#include "app/support/ComboItems.h"
#include "app/support/Screenshot.h"
#include "app/visuals/KnobTable.h"
#include "app/visuals/LineSlider.h"
#include "app/visuals/MotionSection.h"
#include "app/visuals/ScreenFitPicker.h"
#include "app/visuals/SectionHeader.h"
#include "app/visuals/Titled.h"
#include "app/visuals/UniverseControls.h"
#include "app/visuals/VisualsControls.h"
#include "app/visuals/VisualsTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

#include <algorithm>

using namespace VisualsTest;

namespace {

// Chooses entry `index` of a picker as the user does.
void pickEntry(QComboBox* picker, int index) {
    // A fatal assertion returns only from this helper, which must therefore be void; the calling
    // test runs on after a null picker, with the failure recorded.
    ASSERT_NE(picker, nullptr);
    // Setting the index from code does not make QComboBox emit activated, which it keeps for the
    // user's own choice. The helper moves the entry first and then emits the signal by hand, so
    // that handlers reading the picker find the new entry.
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

// The titles of the sliders and the space picker of a form, in row order.
QStringList spaceRowsOf(const QFormLayout* form) {
    // The space picker is written as "[Space]", so one list can check both which sliders exist and
    // where they stand relative to the picker.
    QStringList rows;
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
        // A row may have no field item, or a field that is a nested layout; neither has a widget
        // to name, so the row is passed over.
        if (!field || !field->widget()) continue;
        if (auto* slider = qobject_cast<LineSlider*>(field->widget())) rows.append(slider->fields().title);
        else if (field->widget()->objectName() == QLatin1String("spacePicker")) rows.append(QStringLiteral("[Space]"));
    }
    return rows;
}

class ControlsTab : public VisualsFixture {
protected:
    // The page holds on to this controller, so the controller must be declared first: members are
    // built in this order and destroyed in reverse. Both are made while the fixture is
    // constructed, before a test body runs.
    VisualsController controller{setup(false)};
    VisualsControls page{controller};

    // The form as the event loop leaves it after a change.
    void settle() {
        // Pending events are delivered first, then the page finishes its own work. Widgets fetched
        // before a change may be gone afterwards, which is why the tests look up sections, rows
        // and sliders again after settling.
        QCoreApplication::processEvents();
        page.settle();
    }

    // A class template cannot carry Q_OBJECT, so findChild cannot search for the section by its
    // type. It is found by object name and then cast; the result is null when there is no section
    // or when it edits another kind of target.
    template <typename Target>
    MotionSection<Target>* motion() {
        return dynamic_cast<MotionSection<Target>*>(page.findChild<QWidget*>(QStringLiteral("motionSection")));
    }

    // The lines shown with `routes`.
    void showLines(std::vector<Route<LineTarget>> routes) {
        // The lines are shown first, then their settings are copied, given the new routes and set
        // as a whole, so every other line setting keeps its value. Settling last means callers can
        // look up the new rows at once.
        controller.setEffect(VisualsEffect::lines);
        LineSettings settings = controller.lineSettings();
        settings.routes = std::move(routes);
        controller.setLineSettings(settings);
        settle();
    }

    LineSlider* sliderTitled(const QString& title) const {
        // Compares the title the slider shows and returns the first match. Null means that the
        // shown visual has no such knob, so a test should check the result where that is possible.
        for (LineSlider* slider : page.sliders())
            if (slider->fields().title == title) return slider;
        return nullptr;
    }
};

// Answers one key of the route editor's titles, as a catalogue would.
class TimeCatalogue : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* key, int) const override {
        // The context, the source text and the disambiguating key must all match. The key may be
        // null for texts translated without one, so it is tested before it is compared.
        if (QLatin1String(context) == QLatin1String("Titled") && QLatin1String(source) == QLatin1String("Time") && key &&
            QLatin1String(key) == QLatin1String("Visuals Time"))
            return QStringLiteral("Zeit");
        // A null string tells Qt that this translator has no answer, and the source text is then
        // used.
        return {};
    }
    // A QTranslator without a loaded catalogue reports itself empty. This one answers from code,
    // so it has to say otherwise.
    bool isEmpty() const override { return false; }
};

}  // namespace

TEST(RouteTitles, NameMotionsBySourceAndTimeByItsOwnKey) {
    // Only a push is named after its source: "Pulse" for the kick, "Follow" for the three bands.
    // The two walking motions keep one name whatever drives them.
    EXPECT_EQ(Titled::title(RouteMotion::push, RouteSource::kick), "Pulse");
    for (const RouteSource source : {RouteSource::lows, RouteSource::mids, RouteSource::highs})
        EXPECT_EQ(Titled::title(RouteMotion::push, source), "Follow");
    for (const RouteSource source : RouteSource::allCases) {
        EXPECT_EQ(Titled::title(RouteMotion::backAndForth, source), "Back and Forth");
        EXPECT_EQ(Titled::title(RouteMotion::startOver, source), "Start Over");
    }
    // With no translator installed the source text comes back, so the key that sets this "Time"
    // apart from other uses of the word stays invisible here.
    EXPECT_EQ(Titled::title(LineTarget::time), "Time");
    EXPECT_EQ(Titled::title(LineTarget::scale), "Zoom");
    EXPECT_EQ(Titled::title(TerrainTarget::height), "Depth");
    EXPECT_EQ(Titled::title(TerrainTarget::rows), "Density");
    EXPECT_EQ(Titled::title(UniverseTarget::time), "Time");

    TimeCatalogue catalogue;
    QCoreApplication::installTranslator(&catalogue);
    EXPECT_EQ(Titled::title(LineTarget::time), "Zeit") << "keyed \"Visuals Time\"";
    EXPECT_EQ(Titled::title(UniverseTarget::time), "Zeit");
    EXPECT_EQ(Titled::title(LineTarget::trail), "Trail") << "other titles are their own keys";
    // Translators apply to the whole application, so this one is taken out again before the local
    // catalogue goes out of scope. The checks above are non-fatal, so a failure there still
    // reaches this line.
    QCoreApplication::removeTranslator(&catalogue);
}

TEST_F(ControlsTab, AddMotionAndRestoreDefaults) {
    showLines({});
    ASSERT_NE(motion<LineTarget>(), nullptr);
    EXPECT_TRUE(motion<LineTarget>()->rows().empty()) << "only the header and the two buttons";

    // The button appends a complete route, not an empty row: kick to brightness as a push with
    // amount 1. The controller has it at once, while the row appears only after settling.
    motion<LineTarget>()->addButton()->click();
    ASSERT_EQ(controller.lineSettings().routes.size(), 1u);
    const Route<LineTarget> added = controller.lineSettings().routes[0];
    EXPECT_EQ(added.source, RouteSource::kick);
    EXPECT_EQ(added.target, LineTarget::brightness);
    EXPECT_EQ(added.motion, RouteMotion::push);
    EXPECT_EQ(added.amount, 1.0f);
    settle();
    ASSERT_EQ(motion<LineTarget>()->rows().size(), 1u);
    // This refers into the section's own list, so it must not be used once the next click and
    // settle have changed the rows.
    const auto& row = motion<LineTarget>()->rows()[0];
    EXPECT_EQ(row.source->currentText(), "Kick");
    EXPECT_EQ(row.target->currentText(), "Brightness");
    EXPECT_EQ(row.motion->currentText(), "Pulse");
    EXPECT_EQ(row.amountLabel->text(), "Amount");
    EXPECT_EQ(row.amount->floatValue(), 1.0f);

    // A second added route gives the restore two rows to discard, which shows that it replaces the
    // list and does not append to it.
    motion<LineTarget>()->addButton()->click();
    settle();
    motion<LineTarget>()->restoreButton()->click();
    EXPECT_EQ(controller.lineSettings().routes, Route<LineTarget>::defaults()) << "every row replaced, in the defaults' order";
    settle();
    EXPECT_EQ(motion<LineTarget>()->rows().size(), Route<LineTarget>::defaults().size());

    // Removing acts on the route's id.
    motion<LineTarget>()->rows()[1].remove->click();
    // The expected list is the defaults without index 1, the row whose button was clicked. The
    // remaining routes must keep their order.
    std::vector<Route<LineTarget>> left = Route<LineTarget>::defaults();
    left.erase(left.begin() + 1);
    EXPECT_EQ(controller.lineSettings().routes, left);
}

TEST_F(ControlsTab, SwitchingTheMotionResetsTheAmountAndTheTargets) {
    // Starts from an amount that is neither motion's default. 2.5 lies within a push's range of 0
    // to 3 but far above a walk's largest step of 0.02, so it cannot be carried over.
    showLines({Route<LineTarget>(RouteSource::kick, LineTarget::scale, RouteMotion::push, 2.5f)});
    pickEntry(motion<LineTarget>()->rows()[0].motion, 1);
    settle();
    {
        // The inner block ends the life of the copied route and the row reference before the next
        // pick changes the rows again.
        const Route<LineTarget> route = controller.lineSettings().routes.at(0);
        EXPECT_EQ(route.motion, RouteMotion::backAndForth);
        EXPECT_EQ(route.amount, 0.002f);
        const auto& row = motion<LineTarget>()->rows().at(0);
        EXPECT_EQ(row.amountLabel->text(), "Step");
        // The slider's range has to change with the motion: a push takes an amount from 0 to 3, a
        // walk a step from 0.0005 to 0.02.
        EXPECT_EQ(row.amount->floatRange(), (ClosedRange<float>{0.0005f, 0.02f}));
        EXPECT_FLOAT_EQ(row.amount->floatValue(), 0.002f);
    }
    pickEntry(motion<LineTarget>()->rows()[0].motion, 0);
    settle();
    // Going back gives the push's default of 1, not the earlier 2.5: the amount is reset on each
    // switch and the old one is not remembered.
    EXPECT_EQ(controller.lineSettings().routes.at(0).amount, 1.0f);
    EXPECT_EQ(motion<LineTarget>()->rows().at(0).amountLabel->text(), "Amount");
    EXPECT_EQ(motion<LineTarget>()->rows().at(0).amount->floatRange(), (ClosedRange<float>{0, 3}));

    // A push on the scene clock, which has no setting, walks the lines' frequency instead.
    showLines({Route<LineTarget>(RouteSource::lows, LineTarget::time, RouteMotion::push)});
    // Kept from before the switch, because the target is about to be replaced and the route must
    // still be recognisable as the same one.
    const Uuid id = controller.lineSettings().routes.at(0).id;
    EXPECT_EQ(comboItems(motion<LineTarget>()->rows()[0].target).size(), 18) << "a push offers every target";
    EXPECT_EQ(motion<LineTarget>()->rows()[0].target->currentText(), "Time");
    // Entry 2 is "Start Over". A walk moves a setting, and the time target has none, so this pick
    // must change the target along with the motion.
    pickEntry(motion<LineTarget>()->rows()[0].motion, 2);
    settle();
    const Route<LineTarget> walked = controller.lineSettings().routes.at(0);
    EXPECT_EQ(walked.id, id) << "the route keeps its id";
    EXPECT_EQ(walked.target, LineTarget::frequency);
    EXPECT_EQ(walked.motion, RouteMotion::startOver);
    const QStringList targets = comboItems(motion<LineTarget>()->rows()[0].target);
    // One fewer than the 18 offered for a push; the missing one is "Time".
    EXPECT_EQ(targets.size(), 17);
    EXPECT_FALSE(targets.contains("Time")) << "a walk offers only targets with a setting";
    EXPECT_EQ(motion<LineTarget>()->rows()[0].target->currentText(), "Frequency");
}

TEST_F(ControlsTab, MotionNamesFollowTheSource) {
    showLines({Route<LineTarget>(RouteSource::kick, LineTarget::hue, RouteMotion::push)});
    EXPECT_EQ(comboItems(motion<LineTarget>()->rows()[0].motion), QStringList({"Pulse", "Back and Forth", "Start Over"}));
    EXPECT_EQ(comboItems(motion<LineTarget>()->rows()[0].source), QStringList({"Kick", "Lows", "Mids", "Highs"}));
    pickEntry(motion<LineTarget>()->rows()[0].source, 1);
    // Checked before settling: the pick reaches the controller directly, and only the names in the
    // motion picker wait for the form to catch up.
    EXPECT_EQ(controller.lineSettings().routes.at(0).source, RouteSource::lows);
    settle();
    EXPECT_EQ(comboItems(motion<LineTarget>()->rows()[0].motion), QStringList({"Follow", "Back and Forth", "Start Over"}));

    // Another target through the picker; the knob it moves shows the route's mark.
    const int glow = motion<LineTarget>()->rows()[0].target->findText("Glow");
    // The entry is found by its text, so the test does not depend on the order of the targets. If
    // "Glow" were missing, the index would be -1 and the target check below would fail.
    pickEntry(motion<LineTarget>()->rows()[0].target, glow);
    EXPECT_EQ(controller.lineSettings().routes.at(0).target, LineTarget::glow);
    settle();
    EXPECT_EQ(sliderTitled("Glow")->shownMark(), "waveform.path");
    // The route first pointed at hue, so an empty mark here shows that the old knob lost its mark
    // when the target moved to glow.
    EXPECT_EQ(sliderTitled("Hue")->shownMark(), "");
}

TEST_F(ControlsTab, AnAmountMovesInPlace) {
    showLines({Route<LineTarget>(RouteSource::kick, LineTarget::scale, RouteMotion::push)});
    // The section and its slider are deliberately kept across the settles below. Finding the same
    // section afterwards is the proof that the form was not rebuilt.
    auto* section = motion<LineTarget>();
    FloatSlider* amount = section->rows()[0].amount;
    amount->setFocus();
    // One key press moves the slider by a step. The route was made without an amount, and the
    // check below relies on a push starting at 1.
    QTest::keyClick(amount, Qt::Key_Right);
    EXPECT_GT(controller.lineSettings().routes.at(0).amount, 1.0f);
    settle();
    EXPECT_EQ(motion<LineTarget>(), section) << "an amount does not rebuild the form";

    // A change from elsewhere (a MIDI move) shows in the same slider.
    LineSettings settings = controller.lineSettings();
    // This goes through the controller and never touches the slider, so the value must travel the
    // other way, from the settings to the widget.
    settings.routes[0].amount = 2.0f;
    controller.setLineSettings(settings);
    settle();
    EXPECT_EQ(motion<LineTarget>(), section);
    // Read through the pointer taken at the start, which is valid only because the section was
    // kept.
    EXPECT_FLOAT_EQ(amount->floatValue(), 2.0f);
}

TEST_F(ControlsTab, UniverseRules) {
    controller.setEffect(VisualsEffect::universe);
    settle();
    auto* rules = page.findChild<UniverseControls*>();
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(comboItems(rules->rulesPicker()), QStringList({"Each Track Its Own", "Fixed"}));
    EXPECT_EQ(rules->rulesPicker()->currentIndex(), 0);
    // The controller has no current rules until a first frame is drawn. This precondition makes
    // the next pick take the path where there is nothing to keep.
    ASSERT_FALSE(controller.universeRules()) << "the universe never drew";

    pickEntry(rules->rulesPicker(), 1);
    ASSERT_TRUE(controller.universeSettings().rules) << "a random seed is fixed";
    // "Each Track Its Own" is stored as no rules at all, so picking it must clear the optional.
    pickEntry(rules->rulesPicker(), 0);
    EXPECT_FALSE(controller.universeSettings().rules);

    // Once drawn, "Fixed" keeps the rules the universe moves towards.
    controller.currentUniverseFrame();
    // Drawing one frame gives the universe its rules. The assertion also keeps the comparison
    // below from passing with two empty optionals.
    ASSERT_TRUE(controller.universeRules());
    pickEntry(rules->rulesPicker(), 1);
    EXPECT_EQ(controller.universeSettings().rules, controller.universeRules());

    // Puts the picker back on entry 0, so that its jump to "Fixed" can only come from the shuffle.
    pickEntry(rules->rulesPicker(), 0);
    rules->shuffleButton()->click();
    const std::optional<std::uint64_t> shuffled = controller.universeSettings().rules;
    ASSERT_TRUE(shuffled);
    EXPECT_EQ(rules->rulesPicker()->currentIndex(), 1) << "shuffling fixes the rules";
    rules->shuffleButton()->click();
    EXPECT_NE(controller.universeSettings().rules, shuffled) << "new rules each time";
    settle();
    EXPECT_EQ(page.findChild<UniverseControls*>(), rules) << "the rules are no reason to rebuild";
}

TEST_F(ControlsTab, ColumnsFollowTheEffect) {
    // The starting point matters: with no visual shown, only the left column exists, and the
    // divider and the right column are null, not merely hidden.
    ASSERT_EQ(controller.effect(), VisualsEffect::off);
    EXPECT_NE(page.leftColumn(), nullptr);
    EXPECT_EQ(page.divider(), nullptr);
    EXPECT_EQ(page.rightColumn(), nullptr);
    EXPECT_TRUE(page.sliders().empty());
    EXPECT_EQ(page.findChildren<SectionHeader*>().size(), 0) << "only the two common sections";

    controller.setEffect(VisualsEffect::terrain);
    settle();
    ASSERT_NE(page.rightColumn(), nullptr);
    EXPECT_NE(page.divider(), nullptr);
    EXPECT_EQ(page.spacePicker(), nullptr);
    EXPECT_EQ(page.leftColumn()->findChildren<ScreenFitPicker*>().size(), 1);
    EXPECT_EQ(page.leftColumn()->findChild<QComboBox*>(QStringLiteral("sketchPicker")), nullptr);
    // One slider for each entry in the knob table, so a knob added to the table is expected in the
    // form without a change here.
    EXPECT_EQ(page.sliders().size(), KnobTable<TerrainSettings>::knobs().size());
    // No terrain frame has been drawn yet, so no knob may have a live value. This makes the
    // opposite check after the frame meaningful.
    EXPECT_TRUE(std::none_of(page.sliders().begin(), page.sliders().end(), [](LineSlider* s) { return s->fields().live.has_value(); }));
    controller.currentTerrainFrame();
    ASSERT_TRUE(controller.terrainLive());
    EXPECT_TRUE(std::all_of(page.sliders().begin(), page.sliders().end(), [](LineSlider* s) { return s->fields().live.has_value(); }))
        << "every terrain knob shows where it was drawn";

    showLines(Route<LineTarget>::defaults());
    EXPECT_NE(page.leftColumn()->findChild<QComboBox*>(QStringLiteral("sketchPicker")), nullptr);
    ASSERT_NE(page.spacePicker(), nullptr);
    EXPECT_EQ(comboItems(page.spacePicker()),
              QStringList({"Flat", "—", "Stack", "Echo", "Relief", "—", "Sphere", "Cube", "Tesseract", "Torus"}));
    // Looks up the form on each call, because choosing a space can change its rows and a kept
    // pointer could be out of date.
    const auto spaceRows = [this] { return spaceRowsOf(page.rightColumn()->findChild<QFormLayout*>()); };
    EXPECT_EQ(spaceRows(), QStringList({"Zoom", "Rotation", "[Space]"}));
    struct Case {
        const char* space;
        QStringList rows;
    };
    // The order covers rows appearing and disappearing. From flat, "Echo" adds five sliders below
    // the picker; "Sphere" keeps four of them and drops the echo's own; "Flat" removes the rest.
    for (const Case& c : {Case{"Echo", {"Zoom", "Rotation", "[Space]", "Depth", "Tilt", "Orbit", "Spin", "Echo"}},
                          Case{"Sphere", {"Zoom", "Rotation", "[Space]", "Depth", "Tilt", "Orbit", "Spin"}},
                          Case{"Flat", {"Zoom", "Rotation", "[Space]"}}}) {
        // Chosen by text because the dashes also take up places in the list: "Sphere" is the fifth
        // space but stands at index 6 in the list checked above.
        pickEntry(page.spacePicker(), page.spacePicker()->findText(c.space));
        settle();
        EXPECT_EQ(spaceRows(), c.rows) << c.space;
        EXPECT_EQ(page.spacePicker()->currentText(), c.space);
    }

    controller.setEffect(VisualsEffect::universe);
    settle();
    // The universe has a space picker of its own with two entries, so it must not keep the lines'
    // list from the visual shown before.
    EXPECT_EQ(comboItems(page.spacePicker()), QStringList({"Flat", "3D"}));
    pickEntry(page.spacePicker(), 1);
    EXPECT_EQ(controller.universeSettings().space, UniverseSpace::volume);
}

TEST_F(ControlsTab, TheSceneClockNeverShowsAMarker) {
    struct Case {
        VisualsEffect effect;
        std::function<void()> draw;
    };
    for (const Case& c : {Case{VisualsEffect::lines, [this] { controller.currentLineFrame(); }},
                          Case{VisualsEffect::universe, [this] { controller.currentUniverseFrame(); }}}) {
        controller.setEffect(c.effect);
        settle();
        // Without this step the new frame could fall within the throttle, and its live values
        // would not reach the sliders.
        clock->now += 1;  // past the live values' throttle
        c.draw();
        LineSlider* speed = sliderTitled("Speed");
        ASSERT_NE(speed, nullptr);
        EXPECT_FALSE(speed->fields().live) << int(c.effect.value);
        // The counterpart to the check above: brightness has a live value after the same frame, so
        // the missing one on "Speed" is not just a frame that never arrived.
        EXPECT_TRUE(sliderTitled("Brightness")->fields().live) << int(c.effect.value);
    }
}

TEST_F(ControlsTab, ResetSceneRestoresKnobsAndRoutes) {
    showLines({});
    // Starting from no routes and adding one leaves a list that differs from the defaults, so the
    // reset has routes to restore as well as the two settings changed below.
    motion<LineTarget>()->addButton()->click();
    settle();
    LineSettings changed = controller.lineSettings();
    changed.glow = 0.9f;
    changed.space = LineSpace::cube;
    controller.setLineSettings(changed);
    settle();
    page.leftColumn()->findChild<QPushButton*>(QStringLiteral("resetScene"))->click();
    // Compares the whole settings at once, before settling: the reset acts on the controller, and
    // the form follows.
    EXPECT_EQ(controller.lineSettings(), LineSettings());
    settle();
    EXPECT_EQ(motion<LineTarget>()->rows().size(), LineSettings().routes.size());
    EXPECT_FLOAT_EQ(sliderTitled("Glow")->floatValue(), LineSettings().glow);
}

TEST_F(ControlsTab, ASliderMoveIsSavedOncePerChange) {
    showLines(Route<LineTarget>::defaults());
    LineSlider* glow = sliderTitled("Glow");
    ASSERT_NE(glow, nullptr);
    int changes = 0;
    // Connected only after the lines are shown, so the changes made by that setup are not counted.
    QObject::connect(&controller, &VisualsController::lineSettingsChanged, [&] { ++changes; });
    glow->setFocus();
    QTest::keyClick(glow, Qt::Key_Right);
    EXPECT_EQ(changes, 1);
    EXPECT_GT(controller.lineSettings().glow, LineSettings().glow);
    // The stored number is read as a double and narrowed to float before it is compared with the
    // setting. It is read before settling, so the save must already have happened when the key
    // press returns.
    EXPECT_FLOAT_EQ(float(storedRecord(VisualsController::linesKey).value("glow").toDouble()), controller.lineSettings().glow);
    settle();
    EXPECT_EQ(sliderTitled("Glow"), glow) << "a knob's value does not rebuild the form";
}

// The stored settings and routes of the shown visual that could not be read are counted under
// "Reset Scene", in the tab built after they were loaded, until the user sets them.
TEST_F(VisualsFixture, TheTabCountsWhatOfTheShownVisualCouldNotBeRead) {
    // Two of the three values cannot be used: brightness is text, and 1e308 is a valid double but
    // far beyond a float's largest value of about 3.4e38. The space is readable and must survive.
    defaults->set(VisualsController::universeKey, QByteArray(R"({"brightness":"bright","glow":1e308,"space":"volume"})"));
    // Captures what is written to the error stream while the record is loaded, and drops it, so
    // expected messages do not clutter the test output.
    testing::internal::CaptureStderr();
    // Built inside the test, after the record is stored. The other fixture creates its controller
    // before the test body runs, which would be too early.
    VisualsController controller(setup(false));
    testing::internal::GetCapturedStderr();
    VisualsControls page(controller);
    const auto leftOut = [&] {
        QCoreApplication::processEvents();
        page.settle();
        auto* label = page.leftColumn()->findChild<QLabel*>(QStringLiteral("leftOut"));
        // The page is never shown, so isVisible would be false for every label. isHidden tells
        // whether the label itself was hidden, and a missing or hidden one counts as no message.
        return label && !label->isHidden() ? label->text() : QString();
    };
    // The lines come first to show that the count belongs to the shown visual: the universe's two
    // unread values must not appear here.
    controller.setEffect(VisualsEffect::lines);
    EXPECT_EQ(leftOut(), QString()) << "the lines' record read whole";
    controller.setEffect(VisualsEffect::universe);
    EXPECT_EQ(leftOut(), "2 stored settings or routes could not be read and are left out.");
    UniverseSettings settings = controller.universeSettings();
    EXPECT_EQ(settings.space, UniverseSpace::volume);
    // The whole settings are handed back, but only brightness differs, so only it leaves the
    // count: 2 becomes 1, and the unread glow remains until it too is set.
    settings.brightness = 2;
    controller.setUniverseSettings(settings);
    EXPECT_EQ(leftOut(), "1 stored setting or route could not be read and is left out.");
    settings.glow = 0.5f;
    controller.setUniverseSettings(settings);
    EXPECT_EQ(leftOut(), QString());
}

TEST_F(ControlsTab, ShowingAVisualWidensTheSettingsWindow) {
    SettingsWindow::Pages pages;
    // The window gets a new page from this function on the fixture's controller, so the fixture's
    // own page is not the one measured here.
    pages.visuals = [this] { return new VisualsControls(controller); };
    // Stored before the window is made, so that it opens on this tab.
    defaults->set("settingsTab", SettingsTabs::rawValue(SettingsTab::visuals));
    SettingsWindow window(*defaults, pages);
    window.show();
    QCoreApplication::processEvents();
    QWidget* tab = window.page(SettingsTab::visuals);
    // The window is as wide as the shown tab, and never narrower than its tab bar.
    const auto fitsTab = [&] { return window.width() == std::max(tab->width(), window.tabs()->tabBar()->sizeHint().width()); };
    const int offWidth = tab->width();
    EXPECT_EQ(offWidth, VisualsControls::columnWidth + 2 * VisualsControls::margin);
    EXPECT_TRUE(fitsTab());
    const int offHeight = tab->height();
    // The height the window needs beyond the tab. It is taken once here and must still hold after
    // the tab has grown.
    const int around = window.height() - offHeight;  // the tab bar

    controller.setEffect(VisualsEffect::terrain);
    // The new width may need several rounds of events, so the test waits for it. The wait is
    // asserted because the exact sizes below mean nothing if the tab never grew.
    ASSERT_TRUE(AppTest::processUntil([&] { return tab->width() > offWidth; }));
    // The growth is one more column, a margin on either side of the divider, and one pixel for the
    // divider itself.
    EXPECT_EQ(tab->width(), offWidth + VisualsControls::columnWidth + 2 * VisualsControls::dividerMargin + 1);
    EXPECT_TRUE(AppTest::processUntil(fitsTab)) << window.width() << " for a tab of " << tab->width();
    EXPECT_GT(tab->height(), offHeight);
    EXPECT_EQ(window.height(), around + tab->height()) << "as high as the tab too";

    controller.setEffect(VisualsEffect::off);
    // Waits for exactly the first width, so nothing of the second column's space may be left
    // behind.
    ASSERT_TRUE(AppTest::processUntil([&] { return tab->width() == offWidth; }));
    EXPECT_TRUE(AppTest::processUntil(fitsTab));
}

TEST_F(ControlsTab, Screenshot) {
    SettingsWindow::Pages pages;
    pages.visuals = [this] { return new VisualsControls(controller); };
    defaults->set("settingsTab", SettingsTabs::rawValue(SettingsTab::visuals));
    // Set before the window is built, so the picture shows both columns without waiting for the
    // tab to widen.
    controller.setEffect(VisualsEffect::lines);
    SettingsWindow window(*defaults, pages);
    window.show();
    // Lets the pending layout and size changes happen before the window is grabbed; otherwise the
    // picture could show an unfinished arrangement.
    QCoreApplication::processEvents();
    EXPECT_TRUE(AppTest::matchesReference(window.grab().toImage(), QStringLiteral("settings-vfx")));
}
