// The knob sliders: which knobs a group and space show, the routes' marks and live markers,
// edits and the scene reset through a real controller, and the float slider beneath them.
#include "app/support/ColorNear.h"
#include "app/visuals/KnobTable.h"
#include "app/visuals/Knobs.h"
#include "app/visuals/LineSlider.h"
#include "app/visuals/VisualsTestSupport.h"
#include "app/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFormLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace VisualsTest;

namespace {

std::vector<QString> titlesOf(const std::vector<LineSlider::Fields>& sliders) {
    std::vector<QString> titles;
    for (const LineSlider::Fields& slider : sliders) titles.push_back(slider.title);
    return titles;
}

// The knobs of the lines over the controller's record.
Knobs<LineSettings> lineKnobs(VisualsController& controller) {
    Knobs<LineSettings> knobs;
    // Both functions hold the controller by reference, so it must outlive the knobs and every copy
    // of them. The record is fetched at each call, which lets knobs made earlier follow later
    // changes of the space.
    knobs.settings = {[&controller] { return controller.lineSettings(); },
                      [&controller](const LineSettings& settings) { controller.setLineSettings(settings); }};
    // A copy taken now: unlike the settings, it does not follow later changes to the controller's
    // routes.
    knobs.routes = controller.lineSettings().routes;
    return knobs;
}

// What a form's rows show, top to bottom: a slider's title, another row's label, a spanning
// row's object name.
QStringList rowsOf(const QFormLayout& form) {
    QStringList rows;
    for (int row = 0; row < form.rowCount(); ++row) {
        // A row fills either the spanning role or the label and field roles, and itemAt gives null
        // for a role that is empty. Both are fetched first so that the kind of row can be told
        // apart.
        QLayoutItem* spanning = form.itemAt(row, QFormLayout::SpanningRole);
        QLayoutItem* field = form.itemAt(row, QFormLayout::FieldRole);
        if (spanning && spanning->widget()) {
            rows.append(spanning->widget()->objectName());
        } else if (field && field->widget()) {
            // A slider is asked for its own title; any other field is named by the label the form
            // pairs with it. A field without a text label adds nothing to the list.
            if (auto* slider = qobject_cast<LineSlider*>(field->widget())) rows.append(slider->fields().title);
            else if (auto* label = qobject_cast<QLabel*>(form.labelForField(field->widget()))) rows.append(label->text());
        }
    }
    return rows;
}

// The lines' space picker as the settings form passes it: a row "Space".
void spacePicker(QFormLayout& form) {
    // Made without a parent: adding the row hands the picker to the widget that holds the form,
    // which deletes it.
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("spacePicker"));
    form.addRow(QStringLiteral("Space"), picker);
}

class KnobSliders : public VisualsFixture {};

}  // namespace

TEST_F(KnobSliders, TheSpaceSectionShowsTheChosenSpacesKnobsAfterThePicker) {
    VisualsController controller(setup(false));
    struct Case {
        LineSpace space;
        QStringList rows;
    };
    // The knobs without a rule come first, then the picker, then those whose rule holds for the
    // space. So the rows above the picker stay put when the space changes.
    const Case cases[] = {
        {LineSpace::flat, {"Zoom", "Rotation", "Space"}},
        {LineSpace::echo, {"Zoom", "Rotation", "Space", "Depth", "Tilt", "Orbit", "Spin", "Echo"}},
    };
    for (const Case& c : cases) {
        LineSettings settings;
        settings.space = c.space;
        controller.setLineSettings(settings);
        QWidget column;
        auto* form = new QFormLayout(&column);
        const std::vector<LineSlider*> sliders = lineKnobs(controller).addSpace(*form, spacePicker);
        EXPECT_EQ(rowsOf(*form), c.rows) << int(c.space.value);
        // The picker is a row but not a slider: flat has 3 rows and 2 sliders, echo has 8 rows and
        // 7 sliders.
        EXPECT_EQ(sliders.size(), std::size_t(c.rows.size() - 1));
    }
}

TEST_F(KnobSliders, AKnobOfAnotherSpaceAppearsOnceItsRuleHolds) {
    VisualsController controller(setup(false));
    const Knobs<LineSettings> knobs = lineKnobs(controller);
    // The second argument selects the knobs that carry a rule for when they show; false selects
    // those without one.
    EXPECT_TRUE(knobs.sliders(VisualsGroup::space, true).empty()) << "flat";
    LineSettings settings = controller.lineSettings();
    settings.space = LineSpace::Case(1);  // the first space after flat
    // Echo would add a fifth knob to the list expected below, so the test stops here if the order
    // of the spaces ever changes.
    ASSERT_NE(settings.space, LineSpace::echo);
    // The knobs were made before this change and are not rebuilt, so the next check passes only if
    // the rules are judged against the current record.
    controller.setLineSettings(settings);
    EXPECT_EQ(titlesOf(knobs.sliders(VisualsGroup::space, true)), (std::vector<QString>{"Depth", "Tilt", "Orbit", "Spin"}))
        << "read from the record as it is now";
    EXPECT_EQ(titlesOf(knobs.sliders(VisualsGroup::space, false)), (std::vector<QString>{"Zoom", "Rotation"}));
}

TEST_F(KnobSliders, GroupsShowOnlyTheirKnobsWithoutARule) {
    VisualsController controller(setup(false));
    Knobs<LineSettings> knobs = lineKnobs(controller);
    EXPECT_EQ(titlesOf(knobs.sliders(VisualsGroup::look, false)),
              (std::vector<QString>{"Brightness", "Glow", "Color", "Hue", "Trail", "Size"}));
    EXPECT_EQ(titlesOf(knobs.sliders(VisualsGroup::form, false)),
              (std::vector<QString>{"Speed", "Density", "Amplitude", "Frequency", "Phase"}));

    // A group whose knobs all carry a rule: its section holds no slider.
    knobs.knobs.erase(std::remove_if(knobs.knobs.begin(), knobs.knobs.end(), [](const auto& knob) { return !knob.shown; }),
                      knobs.knobs.end());
    QWidget column;
    auto* form = new QFormLayout(&column);
    EXPECT_TRUE(knobs.addGroup(*form, VisualsGroup::space).empty());
    EXPECT_EQ(form->rowCount(), 0);

    // Every slider carries its knob's slot, range and step.
    const std::vector<LineSlider::Fields> look = lineKnobs(controller).sliders(VisualsGroup::look, false);
    const auto& table = KnobTable<LineSettings>::knobs();
    ASSERT_EQ(look.size(), 6u);
    // A slot is not the position in the list: the fourth slider of this group has slot 4, and its
    // knob is entry 10 of the whole table. Reordering the table means changing these indices.
    EXPECT_EQ(look[3].slot, 4);
    EXPECT_EQ(look[3].range, table[10].range);
    EXPECT_EQ(look[3].step, std::optional<float>(15.0f)) << "Hue";
    EXPECT_EQ(look[0].step, std::nullopt) << "Brightness is continuous";
}

TEST_F(KnobSliders, RoutesMarkTheKnobsTheyMove) {
    VisualsController controller(setup(false));
    Knobs<LineSettings> knobs = lineKnobs(controller);
    // Set on the knobs alone; the controller's record keeps its own routes. Three of the four move
    // the scale, with a hue route in between, which shows that the marks are filtered by target
    // and keep their order.
    knobs.routes = {Route<LineTarget>(RouteSource::kick, LineTarget::scale, RouteMotion::push),
                    Route<LineTarget>(RouteSource::lows, LineTarget::hue, RouteMotion::backAndForth),
                    Route<LineTarget>(RouteSource::mids, LineTarget::scale, RouteMotion::startOver),
                    Route<LineTarget>(RouteSource::highs, LineTarget::scale, RouteMotion::push)};
    const std::vector<LineSlider::Fields> space = knobs.sliders(VisualsGroup::space, false);
    EXPECT_EQ(space[0].motions, (std::vector<RouteMotion>{RouteMotion::push, RouteMotion::startOver, RouteMotion::push}))
        << "Zoom: in route order, repeats kept";
    EXPECT_TRUE(space[1].motions.empty()) << "Rotation: no route";
    EXPECT_EQ(knobs.sliders(VisualsGroup::look, false)[3].motions, std::vector<RouteMotion>{RouteMotion::backAndForth});

    // The terrain's distance knob stands for no route target: never marked.
    Knobs<TerrainSettings> terrain;
    // Nothing is written in this part, so the setter can be empty.
    terrain.settings = {[&controller] { return controller.settings(); }, [](const TerrainSettings&) {}};
    terrain.routes = controller.settings().routes;
    // With no routes at all, an unmarked slider would prove nothing.
    ASSERT_FALSE(terrain.routes.empty());
    const std::vector<LineSlider::Fields> terrainSpace = terrain.sliders(VisualsGroup::space, false);
    ASSERT_EQ(terrainSpace.back().title, QStringLiteral("Distance"));
    EXPECT_TRUE(terrainSpace.back().motions.empty());
}

TEST_F(KnobSliders, LiveValuesComeFromTheFormsFunction) {
    VisualsController controller(setup(false));
    Knobs<LineSettings> knobs = lineKnobs(controller);
    // Asked once for each knob shown. No value means no marker, while a number is passed on as the
    // knob's live value.
    knobs.live = [](const Knobs<LineSettings>::Knob& knob) -> std::optional<float> {
        if (knob.target == LineTarget::time) return std::nullopt;
        return float(knob.slot) / 10;
    };
    const std::vector<LineSlider::Fields> form = knobs.sliders(VisualsGroup::form, false);
    EXPECT_EQ(form[0].live, std::nullopt) << "Speed drives time";
    // Density has slot 2, and 2 / 10 gives 0.2.
    EXPECT_EQ(form[1].live, std::optional<float>(0.2f));
}

TEST_F(KnobSliders, MovingASliderStoresTheWholeRecordOnce) {
    VisualsController controller(setup(false));
    LineSettings settings;
    // Emptied so that the check after the edit can tell whether moving one knob leaves the rest of
    // the record alone.
    settings.routes.clear();
    controller.setLineSettings(settings);
    QWidget column;
    auto* form = new QFormLayout(&column);
    const std::vector<LineSlider*> space = lineKnobs(controller).addSpace(*form, {});
    ASSERT_EQ(space.size(), 2u);
    EXPECT_FLOAT_EQ(space[0]->floatValue(), 0.65f);

    // Attached after the record is set up, so that it counts the slider's change alone.
    QSignalSpy changed(&controller, &VisualsController::lineSettingsChanged);
    // Acts as a key press would, and so reports an edit; setting the value from code does not.
    space[0]->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FLOAT_EQ(controller.lineSettings().scale, 0.7f) << "one step of 0.05";
    EXPECT_TRUE(controller.lineSettings().routes.empty()) << "other fields stay";
    // The float 0.7 is not exactly the double 0.7 once stored, hence the tolerance.
    EXPECT_NEAR(storedRecord(VisualsController::linesKey).value(QStringLiteral("scale")).toDouble(), 0.7, 1e-6);

    // A change from elsewhere (a walk, MIDI) shows once the form refreshes its sliders.
    LineSettings walked = controller.lineSettings();
    walked.scale = 2.0f;
    controller.setLineSettings(walked);
    // The slider keeps its own value until told to read the record again; without this call it
    // would still stand at 0.7.
    space[0]->refresh();
    EXPECT_FLOAT_EQ(space[0]->floatValue(), 2.0f);
}

TEST_F(KnobSliders, ResetSceneRestoresTheDefaultRecordWithItsRoutes) {
    VisualsController controller(setup(false));
    LineSettings edited;
    // Zoom belongs to the space group, which this form does not show. The reset must restore it
    // all the same, as it replaces the whole record and not just the knobs on view.
    edited.scale = 2;
    edited.hue = 90;
    edited.routes.push_back(Route<LineTarget>(RouteSource::kick, LineTarget::glow, RouteMotion::push));
    controller.setLineSettings(edited);

    const Knobs<LineSettings> knobs = lineKnobs(controller);
    QWidget column;
    auto* form = new QFormLayout(&column);
    knobs.addGroup(*form, VisualsGroup::look);
    knobs.addGroup(*form, VisualsGroup::form);
    // The button's function holds its own copy of the knobs, so it does not depend on how long the
    // form's copy lives.
    QPushButton* reset = KnobSections::addReset(*form, [knobs] { knobs.resetToDefaults(); });
    EXPECT_EQ(reset->text(), QStringLiteral("Reset Scene"));
    EXPECT_EQ(form->itemAt(form->rowCount() - 1, QFormLayout::SpanningRole)->widget(), reset) << "the last row";

    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(controller.lineSettings(), LineSettings());
    EXPECT_EQ(controller.lineSettings().routes, LineTarget::defaultRoutes());
    LineSettings stored;
    // The stored record is a Qt JSON object, so it goes through text to reach the decoder that
    // works on the settings type.
    from_json(JsonCoding::parse(QJsonDocument(storedRecord(VisualsController::linesKey)).toJson().toStdString()), stored);
    EXPECT_EQ(stored, LineSettings()) << "saved under its key";
}

TEST(LineSliderMarks, TheMarkTellsWhetherRoutesPushOrWalk) {
    struct Case {
        std::vector<RouteMotion> motions;
        const char* mark;
    };
    // One motion that walks, whether back and forth or starting over, is enough to change the
    // mark, even beside a push. The number of routes makes no difference.
    const Case cases[] = {
        {{}, ""},
        {{RouteMotion::push}, "waveform.path"},
        {{RouteMotion::push, RouteMotion::push}, "waveform.path"},
        {{RouteMotion::push, RouteMotion::backAndForth}, "arrow.triangle.2.circlepath"},
        {{RouteMotion::startOver}, "arrow.triangle.2.circlepath"},
    };
    for (const Case& c : cases) EXPECT_EQ(LineSlider::mark(c.motions).toStdString(), c.mark) << c.motions.size();
}

TEST(LineSliderMarks, TheLiveMarkerRunsTenPointsInsideTheEnds) {
    const ClosedRange<float> range{-180, 180};
    const QSizeF size(220, 20);
    struct Case {
        std::optional<float> live;
        std::optional<QPointF> centre;
    };
    // With 10 points kept free at each end, the track is 200 points long. For 0 the share is 180 /
    // 360, so the marker stands at 10 + 0.5 × 200 = 110. Values outside the range stop at its
    // ends, and NaN goes to the lower end.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {-500.0f, QPointF(10, 10)},
        {-180.0f, QPointF(10, 10)},
        {0.0f, QPointF(110, 10)},
        {180.0f, QPointF(210, 10)},
        {1e9f, QPointF(210, 10)},
        {std::numeric_limits<float>::quiet_NaN(), QPointF(10, 10)},
    };
    for (const Case& c : cases) EXPECT_EQ(LineSlider::markerCentre(c.live, range, size), c.centre) << c.live.value_or(-1);
}

TEST(LineSliderMarks, TheSliderDrawsItsMarkerAndLabelsItsRow) {
    QWidget column;
    auto* form = new QFormLayout(&column);
    LineSlider::Fields fields;
    fields.title = QStringLiteral("Zoom");
    // Stands at the upper end while the live value starts below the lower one, so the handle and
    // the marker are at opposite ends of the track.
    float value = 2.5f;
    fields.read = [&value] { return value; };
    fields.write = [&value](float written) { value = written; };
    fields.range = {0.1f, 2.5f};
    fields.step = 0.05f;
    fields.live = -1.0f;  // below the range
    fields.motions = {RouteMotion::push};
    LineSlider* slider = LineSlider::addRows(*form, {fields}).front();
    column.resize(300, 60);
    // The layout gives the slider its real width when the window is shown; the positions measured
    // below depend on it.
    column.show();
    EXPECT_EQ(form->labelForField(slider), slider->label());
    EXPECT_EQ(slider->shownMark(), QStringLiteral("waveform.path"));
    EXPECT_EQ(slider->accessibleName(), QStringLiteral("Zoom"));

    // Paints the slider afresh at each call and samples one pixel at mid-height, so a change of
    // the live value shows in the next check. The tolerance allows for smoothed edges.
    const auto markerAt = [&](int x) {
        const QImage image = slider->grab().toImage();
        return AppTest::near(image.pixelColor(x, image.height() / 2), Theme::accent, 24);
    };
    EXPECT_TRUE(markerAt(9)) << "10 points after the leading edge";
    EXPECT_FALSE(markerAt(slider->width() - 10));
    slider->setLive(9.0f);  // above the range
    EXPECT_TRUE(markerAt(slider->width() - 11)) << "10 points before the trailing edge";
    EXPECT_FALSE(markerAt(9));
    slider->setLive(std::nullopt);
    EXPECT_FALSE(markerAt(slider->width() - 11)) << "no value, no marker";
}

TEST(FloatSliderSteps, PositionsAndValues) {
    FloatSlider stepped({0.1f, 2.5f}, 0.05f);
    // The span of 2.4 holds 48 steps of 0.05. The value 0.65 lies 0.55 above the lower end, which
    // makes position 11.
    EXPECT_EQ(stepped.maximum(), 48);
    EXPECT_EQ(stepped.positionOf(0.65f), 11);
    EXPECT_FLOAT_EQ(stepped.valueAt(48), 2.5f);
    EXPECT_EQ(stepped.positionOf(-3), 0) << "below the range: the lower end";
    EXPECT_EQ(stepped.positionOf(std::numeric_limits<float>::quiet_NaN()), 0);

    // Without a step the grid is a power of ten, here the coarsest that gives at least 1000
    // positions. Thousandths suit a span of 1.5, but would give only 900 positions for 0.9, so
    // that range uses ten-thousandths.
    FloatSlider continuous({0, 1.5f});
    EXPECT_EQ(continuous.maximum(), 1500) << "in thousandths";
    EXPECT_EQ(continuous.positionOf(1), 1000);
    EXPECT_FLOAT_EQ(continuous.valueAt(750), 0.75f);
    EXPECT_EQ(continuous.positionOf(9), 1500);
    FloatSlider wide({-180, 180});
    EXPECT_EQ(wide.maximum(), 3600) << "in tenths";
    FloatSlider narrow({0, 0.9f});
    EXPECT_EQ(narrow.maximum(), 9000) << "in ten-thousandths";

    // A range without width must still give a usable slider, without dividing by its span.
    FloatSlider empty({1, 1});
    EXPECT_EQ(empty.maximum(), 0) << "one position";
    EXPECT_FLOAT_EQ(empty.valueAt(0), 1.0f);
    FloatSlider noStep({0, 1}, 0.0f);
    EXPECT_EQ(noStep.step(), std::nullopt) << "a step of 0 makes a continuous slider";

    QSignalSpy edited(&stepped, &FloatSlider::edited);
    stepped.setFloatValue(1.0f);
    EXPECT_EQ(edited.count(), 0) << "showing reports nothing";
    stepped.triggerAction(QAbstractSlider::SliderSingleStepSub);
    ASSERT_EQ(edited.count(), 1);
    // The signal carries the new value as its first argument: 1.0 less one step of 0.05.
    EXPECT_FLOAT_EQ(edited.front().front().toFloat(), 0.95f);
}

namespace {

// Every knob of the three tables as (title, range, step, default).
struct KnobRange {
    std::string title;
    ClosedRange<float> range;
    std::optional<float> step;
    float defaultValue = 0;
};

template <typename Settings>
void addKnobs(std::vector<KnobRange>& all, const char* visual) {
    // The visual's name goes in front because two visuals can use the same title, such as a tilt,
    // and the title is what a failure prints.
    for (const auto& knob : KnobTable<Settings>::knobs())
        all.push_back({std::string(visual) + " " + knob.titleKey, knob.range, knob.step, knob.defaultValue()});
}

std::vector<KnobRange> everyKnob() {
    std::vector<KnobRange> all;
    addKnobs<LineSettings>(all, "lines");
    addKnobs<TerrainSettings>(all, "terrain");
    addKnobs<UniverseSettings>(all, "universe");
    return all;
}

// Where the live marker of `value` stands along a slider's track, 0 … 1.
double markerShare(float value, ClosedRange<float> range) {
    const QSizeF size(220, 20);
    // A marker always exists here because a value is passed. Taking the inset off again turns the
    // point into a share: 25 in -80 … 80 stands at 141.25 of 220, and (141.25 - 10) / 200 =
    // 0.65625.
    const QPointF centre = *LineSlider::markerCentre(value, range, size);
    return (centre.x() - LineSlider::markerInset) / (size.width() - 2 * LineSlider::markerInset);
}

}  // namespace

TEST(FloatSliderSteps, EveryKnobReachesBothEndsAndEveryStepWithItsHandleWhereItsMarkerIs) {
    for (const KnobRange& knob : everyKnob()) {
        SCOPED_TRACE(knob.title);
        FloatSlider slider(knob.range, knob.step);
        // The ends are compared exactly: a bound that comes back slightly off would be stored as a
        // value outside the knob's range.
        EXPECT_EQ(slider.valueAt(0), knob.range.lowerBound);
        EXPECT_EQ(slider.valueAt(slider.maximum()), knob.range.upperBound);
        EXPECT_EQ(slider.positionOf(knob.range.upperBound), slider.maximum());
        // The values a knob takes: its steps from the lower bound, and the upper bound.
        std::vector<float> values{knob.range.upperBound};
        // A continuous knob has no steps, so sevenths of its range serve as sample values.
        const float step = knob.step.value_or(knob.range.width() / 7);
        // Each value is computed from the bound rather than by adding up steps, which would pile
        // up rounding errors. The upper bound is already in the list and is left out here.
        for (int k = 0; knob.range.lowerBound + float(k) * step < knob.range.upperBound; ++k)
            values.push_back(knob.range.lowerBound + float(k) * step);
        for (const float value : values) {
            const int position = slider.positionOf(value);
            // A continuous knob's value is shown at the nearest position of its grid.
            const double near = knob.step ? 1e-4 * knob.range.width() : knob.range.width() / FloatSlider::continuousPositions;
            EXPECT_NEAR(slider.valueAt(position), value, near) << value;
            EXPECT_NEAR(double(position) / slider.maximum(), markerShare(value, knob.range), 1e-3) << value;
        }
    }
}

TEST(FloatSliderSteps, TiltGoesUpToEightyAndItsHandleMeetsItsMarker) {
    const ClosedRange<float> tilt{-80, 80};
    // With no default given, the steps count from the lower end: -80 + 7 × 15 = 25 and -80 + 10 ×
    // 15 = 70. The next would be 85, so the last step is cut to 10.
    FloatSlider slider(tilt, 15.0f);
    QSignalSpy edited(&slider, &FloatSlider::edited);
    // Needs at least one reported edit before it is called, as it takes the last entry of the
    // list.
    const auto lastEdit = [&] { return edited.back().front().toFloat(); };

    slider.setFloatValue(25);
    EXPECT_DOUBLE_EQ(double(slider.value()) / slider.maximum(), 0.65625) << "(25 + 80) / 160";
    EXPECT_DOUBLE_EQ(markerShare(25, tilt), 0.65625);

    slider.setFloatValue(70);
    slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(lastEdit(), 80.0f) << "the last step is shorter, and reached";
    EXPECT_EQ(slider.value(), slider.maximum());
    slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(lastEdit(), 80.0f);
    // Goes back to the stop before the end, 70, and not to 80 - 15 = 65, which is no stop.
    slider.triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(lastEdit(), 70.0f);
    EXPECT_EQ(slider.value(), slider.positionOf(70)) << "the handle stands on the step reached";
    slider.triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(lastEdit(), -80.0f);

    // A drag between two steps reports the nearer step and lands on it when let go.
    slider.setSliderDown(true);
    // 71 is nearest to 70. 77 lies 7 from 70 but 3 from the upper end, so it reports 80.
    slider.setValue(slider.positionOf(71));
    EXPECT_EQ(lastEdit(), 70.0f);
    slider.setValue(slider.positionOf(77));
    EXPECT_EQ(lastEdit(), 80.0f);
    // While held, the handle stays where it was dragged although 80 is already reported; only
    // letting go moves it onto the stop.
    EXPECT_LT(slider.value(), slider.maximum());
    slider.setSliderDown(false);
    EXPECT_EQ(slider.value(), slider.maximum());
}

namespace {

// The values a stepped slider stops at, from its lower end up, by single key steps.
std::vector<float> stopsByKeys(FloatSlider& slider) {
    QSignalSpy edited(&slider, &FloatSlider::edited);
    // Showing a value reports no edit, so the first stop is read from the slider and the others
    // from the signal.
    slider.setFloatValue(slider.floatRange().lowerBound);
    std::vector<float> stops{slider.floatValue()};
    // Ends only because each key step moves the handle towards the maximum.
    while (slider.value() < slider.maximum()) {
        slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
        stops.push_back(edited.back().front().toFloat());
    }
    return stops;
}

}  // namespace

TEST(FloatSliderSteps, EveryKnobStopsAtItsDefaultAndAtZeroWhereItsRangeHoldsIt) {
    for (const KnobRange& knob : everyKnob()) {
        SCOPED_TRACE(knob.title);
        // The last argument is the value from which the steps are counted, in place of the lower
        // end.
        FloatSlider slider(knob.range, knob.step, nullptr, knob.defaultValue);
        EXPECT_EQ(slider.valueAt(slider.positionOf(knob.defaultValue)), knob.defaultValue) << "the default";
        const bool holdsZero = knob.range.lowerBound <= 0 && knob.range.upperBound >= 0;
        if (holdsZero) {
            EXPECT_EQ(slider.valueAt(slider.positionOf(0)), 0.0f) << "0";
        }
        // Single steps of a continuous slider are not tied to stops, so the walk below applies to
        // stepped knobs alone.
        if (!knob.step) continue;

        // By keys: every stop once, upwards, the default and 0 among them, each a whole number
        // of steps from the default but for the ends and 0.
        const std::vector<float> stops = stopsByKeys(slider);
        EXPECT_EQ(stops.front(), knob.range.lowerBound);
        EXPECT_EQ(stops.back(), knob.range.upperBound);
        EXPECT_NE(std::find(stops.begin(), stops.end(), knob.defaultValue), stops.end()) << "the default by keys";
        if (holdsZero) {
            EXPECT_NE(std::find(stops.begin(), stops.end(), 0.0f), stops.end()) << "0 by keys";
        }
        for (std::size_t i = 1; i < stops.size(); ++i) {
            // Strictly upwards also rules out a stop visited twice, for example where 0 is both an
            // extra stop and a whole step.
            ASSERT_GT(stops[i], stops[i - 1]) << i;
            const double steps = (double(stops[i]) - knob.defaultValue) / *knob.step;
            // The lower end is left out by starting at 1. The upper end and 0 are stops even where
            // they lie between whole steps: counted from 5 in steps of 15, 0 is a third of a step
            // away.
            const bool endOrZero = i + 1 == stops.size() || stops[i] == 0;
            if (!endOrZero) {
                EXPECT_NEAR(steps, std::round(steps), 1e-3) << stops[i] << " lies whole steps from the default";
            }
            EXPECT_NEAR(slider.positionOf(stops[i]) / double(slider.maximum()), markerShare(stops[i], knob.range), 1e-3)
                << stops[i] << ": the handle stands where the marker does";
        }
    }
}

TEST(FloatSliderSteps, TiltStopsAtZeroAndAtItsDefault) {
    struct Case {
        const char* visual;
        float defaultValue;
        std::vector<float> stops;
    };
    // Whole steps of 15 run from the default, with the ends and 0 added. Universe: 5 - 5 × 15 =
    // -70 and 5 + 5 × 15 = 80, so only the lowest step is short. Lines: 10 - 6 × 15 = -80 and 10 +
    // 4 × 15 = 70, so the highest is short. In both, 0 splits one step in two.
    const Case cases[] = {
        {"universe", UniverseSettings().tilt, {-80, -70, -55, -40, -25, -10, 0, 5, 20, 35, 50, 65, 80}},
        {"lines", LineSettings().tilt, {-80, -65, -50, -35, -20, -5, 0, 10, 25, 40, 55, 70, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visual);
        FloatSlider slider({-80, 80}, 15.0f, nullptr, c.defaultValue);
        EXPECT_EQ(stopsByKeys(slider), c.stops);
        // Down by keys from the default passes 0, and a drag lands on it.
        QSignalSpy edited(&slider, &FloatSlider::edited);
        // This reports no edit, so the loop must test for an empty list before it reads the last
        // value.
        slider.setFloatValue(c.defaultValue);
        while (edited.isEmpty() || edited.back().front().toFloat() > 0) slider.triggerAction(QAbstractSlider::SliderSingleStepSub);
        EXPECT_EQ(edited.back().front().toFloat(), 0.0f);
        slider.setSliderDown(true);
        // The neighbouring stops above 0 are 5 and 10, both further from 2 than 0 is.
        slider.setValue(slider.positionOf(2));
        EXPECT_EQ(edited.back().front().toFloat(), 0.0f) << "2 is nearest to 0";
        slider.setSliderDown(false);
    }
}

// Page Up and Page Down go a tenth of the travel (whole steps of a stepped slider), but never
// past 0 or the default.
TEST(FloatSliderSteps, APageStopsAtZeroAndAtTheDefault) {
    // In the first case a page from -0.15 would land on 0.05 and skip 0. For the tilts a tenth of
    // the travel is 16, which holds one whole step of 15.
    struct Case {
        const char* what;
        ClosedRange<float> range;
        std::optional<float> step;
        float defaultValue;
    } cases[] = {
        {"continuous, pages of 0.2 that pass 0 and the default", {-0.95f, 1.05f}, std::nullopt, 0.3f},
        {"universe tilt", {-80, 80}, 15.0f, UniverseSettings().tilt},
        {"lines tilt", {-80, 80}, 15.0f, LineSettings().tilt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FloatSlider slider(c.range, c.step, nullptr, c.defaultValue);
        QSignalSpy edited(&slider, &FloatSlider::edited);
        for (const int direction : {1, -1}) {
            // Starts at the end opposite to the direction, so each pass crosses the whole range,
            // and 0 and the default are approached from both sides.
            slider.setFloatValue(direction > 0 ? c.range.lowerBound : c.range.upperBound);
            std::vector<float> visited;
            // The limit of 40 ends the loop should a page fail to move the handle. A full pass
            // needs far fewer, and the check of the last value notices one that stopped early.
            for (int i = 0; i < 40 && slider.value() != (direction > 0 ? slider.maximum() : 0); ++i) {
                slider.triggerAction(direction > 0 ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
                visited.push_back(edited.back().front().toFloat());
            }
            ASSERT_FALSE(visited.empty());
            EXPECT_EQ(visited.back(), direction > 0 ? c.range.upperBound : c.range.lowerBound);
            EXPECT_NE(std::find(visited.begin(), visited.end(), 0.0f), visited.end()) << "0, going " << direction;
            EXPECT_NE(std::find(visited.begin(), visited.end(), c.defaultValue), visited.end()) << "the default, going " << direction;
            for (std::size_t i = 1; i < visited.size(); ++i) {
                // Multiplying by the direction makes progress positive both ways, so one check
                // covers going up and going down.
                EXPECT_GT((visited[i] - visited[i - 1]) * float(direction), 0.0f) << i;
                EXPECT_LE(std::abs(visited[i] - visited[i - 1]), c.range.width() / 10 + 1e-4f) << "at most a page";
            }
        }
    }
}

TEST_F(KnobSliders, TheFormsSlidersCountTheirStepsFromTheKnobsDefault) {
    VisualsController controller(setup(false));
    Knobs<LineSettings> knobs = lineKnobs(controller);
    LineSettings echoing;
    // In this space every rule of the lines' knobs holds, so the loops below can reach the whole
    // table.
    echoing.space = LineSpace::echo;
    controller.setLineSettings(echoing);
    std::size_t checked = 0;
    for (const VisualsGroup& group : VisualsGroup::allCases)
        for (const bool spaced : {false, true})
            for (const LineSlider::Fields& fields : knobs.sliders(group, spaced)) {
                // A slider's fields do not point back to their knob, so it is found by group and
                // slot; the pair must be unique in the table.
                const auto& knob = *std::find_if(knobs.knobs.begin(), knobs.knobs.end(), [&](const auto& k) {
                    return k.group == group && k.slot == fields.slot;
                });
                EXPECT_EQ(fields.anchor, knob.defaultValue()) << fields.title.toStdString();
                // Built from the fields as the form does it, which checks that the default also
                // reaches the slider itself.
                LineSlider slider(fields);
                EXPECT_EQ(slider.anchor(), knob.defaultValue());
                ++checked;
            }
    // Shows that the loops skipped no knob: one left out of both lists would otherwise go
    // unnoticed.
    EXPECT_EQ(checked, KnobTable<LineSettings>::knobs().size()) << "every knob of the lines in the echo space";
}
