// The knob sliders: which knobs a group and space show, the routes' marks and live markers,
// edits and the scene reset through a real controller, and the float slider beneath them.
#include "app/support/ColorNear.h"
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
    knobs.settings = {[&controller] { return controller.lineSettings(); },
                      [&controller](const LineSettings& settings) { controller.setLineSettings(settings); }};
    knobs.routes = controller.lineSettings().routes;
    return knobs;
}

// What a form's rows show, top to bottom: a slider's title, another row's label, a spanning
// row's object name.
QStringList rowsOf(const QFormLayout& form) {
    QStringList rows;
    for (int row = 0; row < form.rowCount(); ++row) {
        QLayoutItem* spanning = form.itemAt(row, QFormLayout::SpanningRole);
        QLayoutItem* field = form.itemAt(row, QFormLayout::FieldRole);
        if (spanning && spanning->widget()) {
            rows.append(spanning->widget()->objectName());
        } else if (field && field->widget()) {
            if (auto* slider = qobject_cast<LineSlider*>(field->widget())) rows.append(slider->fields().title);
            else if (auto* label = qobject_cast<QLabel*>(form.labelForField(field->widget()))) rows.append(label->text());
        }
    }
    return rows;
}

// The lines' space picker as the settings form passes it: a row "Space".
void spacePicker(QFormLayout& form) {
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
        EXPECT_EQ(sliders.size(), std::size_t(c.rows.size() - 1));
    }
}

TEST_F(KnobSliders, AKnobOfAnotherSpaceAppearsOnceItsRuleHolds) {
    VisualsController controller(setup(false));
    const Knobs<LineSettings> knobs = lineKnobs(controller);
    EXPECT_TRUE(knobs.sliders(VisualsGroup::space, true).empty()) << "flat";
    LineSettings settings = controller.lineSettings();
    settings.space = LineSpace::Case(1);  // the first space after flat
    ASSERT_NE(settings.space, LineSpace::echo);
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
    EXPECT_EQ(look[3].slot, 4);
    EXPECT_EQ(look[3].range, table[10].range);
    EXPECT_EQ(look[3].step, std::optional<float>(15.0f)) << "Hue";
    EXPECT_EQ(look[0].step, std::nullopt) << "Brightness is continuous";
}

TEST_F(KnobSliders, RoutesMarkTheKnobsTheyMove) {
    VisualsController controller(setup(false));
    Knobs<LineSettings> knobs = lineKnobs(controller);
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
    terrain.settings = {[&controller] { return controller.settings(); }, [](const TerrainSettings&) {}};
    terrain.routes = controller.settings().routes;
    ASSERT_FALSE(terrain.routes.empty());
    const std::vector<LineSlider::Fields> terrainSpace = terrain.sliders(VisualsGroup::space, false);
    ASSERT_EQ(terrainSpace.back().title, QStringLiteral("Distance"));
    EXPECT_TRUE(terrainSpace.back().motions.empty());
}

TEST_F(KnobSliders, LiveValuesComeFromTheFormsFunction) {
    VisualsController controller(setup(false));
    Knobs<LineSettings> knobs = lineKnobs(controller);
    knobs.live = [](const Knobs<LineSettings>::Knob& knob) -> std::optional<float> {
        if (knob.target == LineTarget::time) return std::nullopt;
        return float(knob.slot) / 10;
    };
    const std::vector<LineSlider::Fields> form = knobs.sliders(VisualsGroup::form, false);
    EXPECT_EQ(form[0].live, std::nullopt) << "Speed drives time";
    EXPECT_EQ(form[1].live, std::optional<float>(0.2f));
}

TEST_F(KnobSliders, MovingASliderStoresTheWholeRecordOnce) {
    VisualsController controller(setup(false));
    LineSettings settings;
    settings.routes.clear();
    controller.setLineSettings(settings);
    QWidget column;
    auto* form = new QFormLayout(&column);
    const std::vector<LineSlider*> space = lineKnobs(controller).addSpace(*form, {});
    ASSERT_EQ(space.size(), 2u);
    EXPECT_FLOAT_EQ(space[0]->floatValue(), 0.65f);

    QSignalSpy changed(&controller, &VisualsController::lineSettingsChanged);
    space[0]->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FLOAT_EQ(controller.lineSettings().scale, 0.7f) << "one step of 0.05";
    EXPECT_TRUE(controller.lineSettings().routes.empty()) << "other fields stay";
    EXPECT_NEAR(storedRecord(VisualsController::linesKey).value(QStringLiteral("scale")).toDouble(), 0.7, 1e-6);

    // A change from elsewhere (a walk, MIDI) shows once the form refreshes its sliders.
    LineSettings walked = controller.lineSettings();
    walked.scale = 2.0f;
    controller.setLineSettings(walked);
    space[0]->refresh();
    EXPECT_FLOAT_EQ(space[0]->floatValue(), 2.0f);
}

TEST_F(KnobSliders, ResetSceneRestoresTheDefaultRecordWithItsRoutes) {
    VisualsController controller(setup(false));
    LineSettings edited;
    edited.scale = 2;
    edited.hue = 90;
    edited.routes.push_back(Route<LineTarget>(RouteSource::kick, LineTarget::glow, RouteMotion::push));
    controller.setLineSettings(edited);

    const Knobs<LineSettings> knobs = lineKnobs(controller);
    QWidget column;
    auto* form = new QFormLayout(&column);
    knobs.addGroup(*form, VisualsGroup::look);
    knobs.addGroup(*form, VisualsGroup::form);
    QPushButton* reset = KnobSections::addReset(*form, [knobs] { knobs.resetToDefaults(); });
    EXPECT_EQ(reset->text(), QStringLiteral("Reset Scene"));
    EXPECT_EQ(form->itemAt(form->rowCount() - 1, QFormLayout::SpanningRole)->widget(), reset) << "the last row";

    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(controller.lineSettings(), LineSettings());
    EXPECT_EQ(controller.lineSettings().routes, LineTarget::defaultRoutes());
    LineSettings stored;
    from_json(Json::parse(QJsonDocument(storedRecord(VisualsController::linesKey)).toJson().toStdString()), stored);
    EXPECT_EQ(stored, LineSettings()) << "saved under its key";
}

TEST(LineSliderMarks, TheMarkTellsWhetherRoutesPushOrWalk) {
    struct Case {
        std::vector<RouteMotion> motions;
        const char* mark;
    };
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
    float value = 2.5f;
    fields.read = [&value] { return value; };
    fields.write = [&value](float written) { value = written; };
    fields.range = {0.1f, 2.5f};
    fields.step = 0.05f;
    fields.live = -1.0f;  // below the range
    fields.motions = {RouteMotion::push};
    LineSlider* slider = LineSlider::addRows(*form, {fields}).front();
    column.resize(300, 60);
    column.show();
    EXPECT_EQ(form->labelForField(slider), slider->label());
    EXPECT_EQ(slider->shownMark(), QStringLiteral("waveform.path"));
    EXPECT_EQ(slider->accessibleName(), QStringLiteral("Zoom"));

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
    EXPECT_EQ(stepped.maximum(), 48);
    EXPECT_EQ(stepped.positionOf(0.65f), 11);
    EXPECT_FLOAT_EQ(stepped.valueAt(48), 2.5f);
    EXPECT_EQ(stepped.positionOf(-3), 0) << "below the range: the lower end";
    EXPECT_EQ(stepped.positionOf(std::numeric_limits<float>::quiet_NaN()), 0);

    FloatSlider continuous({0, 1.5f});
    EXPECT_EQ(continuous.maximum(), 1500) << "in thousandths";
    EXPECT_EQ(continuous.positionOf(1), 1000);
    EXPECT_FLOAT_EQ(continuous.valueAt(750), 0.75f);
    EXPECT_EQ(continuous.positionOf(9), 1500);
    FloatSlider wide({-180, 180});
    EXPECT_EQ(wide.maximum(), 3600) << "in tenths";
    FloatSlider narrow({0, 0.9f});
    EXPECT_EQ(narrow.maximum(), 9000) << "in ten-thousandths";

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
    EXPECT_FLOAT_EQ(edited.front().front().toFloat(), 0.95f);
}
