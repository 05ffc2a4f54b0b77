/*
 * Builds the visuals settings form as up to two columns and keeps it in step with the controller.
 * The left column starts with the rows shared by all effects. Below them, and in a right column
 * for space and motion, come the shown visual's own controls, which one template makes through the
 * `ShownVisual` specialisation of its record. Changes reach the form in three ways: a changed
 * effect or form shape schedules a rebuild, other setting changes refresh the existing widgets,
 * and live values move the slider markers. Edits read the current record, change their part and
 * assign it whole to the controller.
 */
#include "app/visuals/VisualsControls.h"

#include "app/visuals/CameraInput.h"
#include "app/visuals/EffectPicker.h"
#include "app/visuals/FeedStatus.h"
#include "app/visuals/IntensitySlider.h"
#include "app/visuals/Knobs.h"
#include "app/visuals/MotionSection.h"
#include "app/visuals/OutputPicker.h"
#include "app/visuals/ScreenFitPicker.h"
#include "app/visuals/SectionHeader.h"
#include "app/visuals/UniverseControls.h"
#include "app/visuals/VisualsController.h"
#include "app/widgets/Theme.h"
#include "visuals-core/LineSketch.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>
#include <QPointer>
#include <QSignalBlocker>

#include <cstddef>
#include <tuple>
#include <utility>

namespace {

// The space between two sections of a form without a header between them.
constexpr int sectionSpacing = 12;

// Free functions and helper classes have no `tr` of `VisualsControls`, so this looks their texts
// up in that context by name.
QString controlsText(const char* text) { return QCoreApplication::translate("VisualsControls", text); }

// The fixed sketch of the lines, or each track its own: the entries stand for no sketch, a
// divider (never chosen), then the sketch table's indexes.
class SketchPicker : public QComboBox {
public:
    // Rows must be added in this order, because `showSketch` and the choice handler compute sketch
    // indexes from row positions.
    explicit SketchPicker(VisualsController& controller) : controller_(&controller) {
        setObjectName(QStringLiteral("sketchPicker"));
        addItem(controlsText("Each Track Its Own"));
        insertSeparator(1);
        for (const LineSketch& sketch : LineSketch::all) addItem(QString::fromUtf8(sketch.title.data(), qsizetype(sketch.title.size())));
        showSketch();
        // A changed sketch is not part of `FormShape`, so no rebuild follows it; the picker has to
        // follow the record by itself.
        QObject::connect(&controller, &VisualsController::lineSettingsChanged, this, [this] { showSketch(); });
        // `activated` comes from the user's choice and not from `setCurrentIndex`, so `showSketch`
        // does not write the record back.
        QObject::connect(this, &QComboBox::activated, this, [this](int index) {
            if (!controller_ || index == 1) return;
            LineSettings settings = controller_->lineSettings();
            // Row 0 clears the sketch; row 5 stores index 5 - 2 = 3.
            settings.sketch = index == 0 ? std::nullopt : std::optional<int>(index - firstSketch);
            controller_->setLineSettings(settings);
        });
    }

private:
    // Rows taken before the first sketch: the "Each Track Its Own" entry and the divider. Another
    // entry above the sketches must raise this number.
    static constexpr int firstSketch = 2;

    void showSketch() {
        if (!controller_) return;
        const std::optional<int> sketch = controller_->lineSettings().sketch;
        const int count = int(LineSketch::all.size());
        // The reverse of the choice: no sketch selects row 0 and sketch 3 selects row 5. An index
        // outside the table gives -1, which leaves the box without a selection instead of showing
        // a wrong sketch.
        setCurrentIndex(!sketch ? 0 : *sketch >= 0 && *sketch < count ? *sketch + firstSketch : -1);
    }

    QPointer<VisualsController> controller_;
};


// What the form shows of a visual's record and asks a new build for when it changes: the
// space and the routes but for their amounts.
struct FormShape {
    // The raw value of the space, or 0 throughout for the terrain, whose shape does not vary by
    // space.
    int space = 0;
    // Compared in order, so adding, removing, reordering or retargeting a route makes the shapes
    // differ. The target is held as an int so that one type serves the different target enums of
    // the three visuals.
    std::vector<std::tuple<Uuid, RouteSource, int, RouteMotion>> routes;
    bool operator==(const FormShape&) const = default;
};

// Leaving out `amount` is what lets a route's slider be dragged: going from 1 to 2 gives an equal
// shape, so the widget under the mouse is refreshed and not deleted.
template <typename Target>
FormShape formShapeOf(int space, const std::vector<Route<Target>>& routes) {
    FormShape shape{space, {}};
    for (const Route<Target>& route : routes) shape.routes.emplace_back(route.id, route.source, int(route.target.value), route.motion);
    return shape;
}

// Each visual's record in the controller, its live values, scene section and space picker.
template <typename Settings>
struct ShownVisual;

// A picker of the space of the visual whose record is `Settings`, labelled "Space" in the
// form: its entries stand for the spaces' raw values, in menu order, with dividers between
// groups (entries without a space).
template <typename Settings, typename Space>
QComboBox* makeSpacePicker(QFormLayout& form, const std::vector<std::pair<QString, std::optional<Space>>>& entries,
                           VisualsController& controller) {
    // Reads the record when the choice is made, not when the picker is built, so settings changed
    // in between are kept.
    const auto choose = [weak = QPointer(&controller)](Space space) {
        if (!weak) return;
        Settings settings = ShownVisual<Settings>::get(*weak);
        settings.space = space;
        ShownVisual<Settings>::set(*weak, settings);
    };
    const Space shown = ShownVisual<Settings>::get(controller).space;
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("spacePicker"));
    for (const auto& [title, space] : entries) {
        // The raw value travels with the entry as item data, so the dividers, which shift the row
        // numbers, do not matter to the lookups below.
        if (space) picker->addItem(title, int(space->value));
        else picker->insertSeparator(picker->count());
    }
    // The selection is set once and follows no signal: the space is part of the form's shape, so a
    // change from elsewhere rebuilds the form and this picker with it. A space missing from the
    // entries gives -1, no selection.
    picker->setCurrentIndex(picker->findData(int(shown.value)));
    QObject::connect(picker, &QComboBox::activated, picker, [picker, choose](int index) {
        const QVariant data = picker->itemData(index);
        // A divider carries no data and so chooses nothing.
        if (data.isValid()) choose(typename Space::Case(data.toInt()));
    });
    form.addRow(controlsText("Space"), picker);
    return picker;
}

// The line under "Reset Scene" that says how many of the shown visual's stored settings and
// routes could not be read (`setLeftOut`); hidden while none.
QLabel* addLeftOut(QFormLayout& form) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("leftOut"));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryText);
    label->setPalette(palette);
    form.addRow(label);
    return label;
}

void setLeftOut(QLabel& label, std::size_t count) {
    // The singular sentence has no placeholder and is used for exactly 1. A count of 0 takes the
    // plural text, but the label is then hidden.
    label.setText(count == 1 ? controlsText("1 stored setting or route could not be read and is left out.")
                             : QCoreApplication::translate("VisualsControls", "%1 stored settings or routes could not be read "
                                                                              "and are left out.")
                                   .arg(count));
    label.setVisible(count > 0);
}

// A section header as a row of its own across the form column.
void addSectionHeader(QFormLayout& form, const char* title) { form.addRow(new SectionHeader(controlsText(title))); }

// The screen fit picker on the record of the controller that `get`, `set` and `changed` name.
template <typename Settings>
void addFitPicker(QFormLayout& form, VisualsController& controller, const Settings& (VisualsController::*get)() const,
            void (VisualsController::*set)(const Settings&), void (VisualsController::*changed)()) {
    auto* fit = new ScreenFitPicker;
    fit->setFit((controller.*get)().fit);
    // The fit is not part of the form's shape, so the picker follows the record here. With `fit`
    // as the context object, the connection ends when a rebuild deletes the picker.
    QObject::connect(&controller, changed, fit, [fit, &controller, get] { fit->setFit((controller.*get)().fit); });
    // The record is read again at the choice, so only its fit differs when it is assigned.
    QObject::connect(fit, &ScreenFitPicker::chosen, &controller, [&controller, get, set](ScreenFit chosen) {
        Settings settings = (controller.*get)();
        settings.fit = chosen;
        (controller.*set)(settings);
    });
    form.addRow(ScreenFitPicker::title(), fit);
}

// Live values of the lines come from a formula indexed by target, not from a settings record as
// for the other two visuals.
template <>
struct ShownVisual<LineSettings> {
    static constexpr VisualsEffect::Case effect = VisualsEffect::lines;
    static const LineSettings& get(const VisualsController& c) { return c.lineSettings(); }
    static void set(VisualsController& c, const LineSettings& s) { c.setLineSettings(s); }
    static std::optional<float> live(const VisualsController& c, const KnobTable<LineSettings>::Knob& knob) {
        // A knob without a target has no place in the formula, and the time knob is left out too;
        // neither gets a live value, nor does any knob before the lines first drew.
        if (!knob.target || *knob.target == LineTarget::time || !c.live()) return std::nullopt;
        return (*c.live())[*knob.target];
    }
    static FormShape shape(const LineSettings& s) { return formShapeOf(int(s.space.value), s.routes); }
    static void scene(QFormLayout& form, VisualsController& c) {
        addSectionHeader(form, "Scene");
        VisualsControls::linesScene(form, c);
    }
    static QComboBox* picker(QFormLayout& form, VisualsController& c) {
        const std::vector<std::pair<QString, std::optional<LineSpace>>> entries = {
            {controlsText("Flat"), LineSpace::flat},     {{}, std::nullopt},
            {controlsText("Stack"), LineSpace::stack},   {controlsText("Echo"), LineSpace::echo},
            {controlsText("Relief"), LineSpace::relief}, {{}, std::nullopt},
            {controlsText("Sphere"), LineSpace::sphere}, {controlsText("Cube"), LineSpace::cube},
            {controlsText("Tesseract"), LineSpace::tesseract}, {controlsText("Torus"), LineSpace::torus}};
        return makeSpacePicker<LineSettings>(form, entries, c);
    }
};

// The terrain has no space to choose: its shape depends on the routes alone.
template <>
struct ShownVisual<TerrainSettings> {
    static constexpr VisualsEffect::Case effect = VisualsEffect::terrain;
    static const TerrainSettings& get(const VisualsController& c) { return c.settings(); }
    static void set(VisualsController& c, const TerrainSettings& s) { c.setSettings(s); }
    static std::optional<float> live(const VisualsController& c, const KnobTable<TerrainSettings>::Knob& knob) {
        if (!c.terrainLive()) return std::nullopt;
        // The live record has the same type as the settings, so the knob's own member pointer
        // reads it, with or without a target.
        return (*c.terrainLive()).*knob.setting;
    }
    static FormShape shape(const TerrainSettings& s) { return formShapeOf(0, s.routes); }
    static void scene(QFormLayout& form, VisualsController& c) {
        addSectionHeader(form, "Scene");
        addFitPicker(form, c, &VisualsController::settings, &VisualsController::setSettings, &VisualsController::settingsChanged);
    }
    // Null leaves `spacePicker_` null while the terrain is shown, so its users must check it.
    static QComboBox* picker(QFormLayout&, VisualsController&) { return nullptr; }
};

// Live values are read through the knob's member pointer as for the terrain, except for the time
// knob, which shows none.
template <>
struct ShownVisual<UniverseSettings> {
    static constexpr VisualsEffect::Case effect = VisualsEffect::universe;
    static const UniverseSettings& get(const VisualsController& c) { return c.universeSettings(); }
    static void set(VisualsController& c, const UniverseSettings& s) { c.setUniverseSettings(s); }
    static std::optional<float> live(const VisualsController& c, const KnobTable<UniverseSettings>::Knob& knob) {
        if ((knob.target && *knob.target == UniverseTarget::time) || !c.universeLive()) return std::nullopt;
        return (*c.universeLive()).*knob.setting;
    }
    static FormShape shape(const UniverseSettings& s) { return formShapeOf(int(s.space.value), s.routes); }
    static void scene(QFormLayout& form, VisualsController& c) { UniverseControls::add(form, c); }
    static QComboBox* picker(QFormLayout& form, VisualsController& c) {
        // "3D" reads the same in every language.
        const std::vector<std::pair<QString, std::optional<UniverseSpace>>> entries = {
            {controlsText("Flat"), UniverseSpace::flat}, {QStringLiteral("3D"), UniverseSpace::volume}};
        return makeSpacePicker<UniverseSettings>(form, entries, c);
    }
};

}  // namespace

VisualsControls::VisualsControls(VisualsController& controller, QWidget* parent) : QWidget(parent), controller_(&controller) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(0);
    // The tab takes its content's size, so the settings window follows it.
    row->setSizeConstraint(QLayout::SetFixedSize);
    // The first build runs directly, as there are no old widgets to protect; later ones go through
    // `scheduleBuild`.
    build();
    connect(&controller, &VisualsController::effectChanged, this, &VisualsControls::scheduleBuild);
    // All three records report to one slot, which compares only the shown visual's record with the
    // form.
    for (auto changed : {&VisualsController::settingsChanged, &VisualsController::lineSettingsChanged,
                         &VisualsController::universeSettingsChanged})
        connect(&controller, changed, this, &VisualsControls::settingsChanged);
    for (auto changed : {&VisualsController::liveChanged, &VisualsController::terrainLiveChanged, &VisualsController::universeLiveChanged})
        connect(&controller, changed, this, &VisualsControls::showLive);
}

VisualsControls::~VisualsControls() = default;

// Runs a waiting build at once. The timer that was set for it later finds nothing pending and does
// nothing, so calling this early is harmless.
void VisualsControls::settle() {
    if (buildPending_) build();
}

// Skipped while a build is pending, since the sliders are about to be deleted; `build` calls this
// again at its end for the new ones.
void VisualsControls::showLive() {
    if (live_ && !buildPending_) live_();
}

// Several changes before the event loop runs again share one build, because the flag turns the
// later requests away.
void VisualsControls::scheduleBuild() {
    if (buildPending_) return;
    buildPending_ = true;
    // Not under the signal of the control that caused the change: that control goes too.
    QTimer::singleShot(0, this, &VisualsControls::settle);
}

// A pending build will read everything afresh, so nothing is refreshed before it. Otherwise a
// moved knob keeps the shape and refreshes the widgets, while an added route changes it and
// schedules a build.
void VisualsControls::settingsChanged() {
    if (buildPending_) return;
    if (!stillShown_ || !stillShown_()) scheduleBuild();
    else if (refresh_) refresh_();
}

void VisualsControls::build() {
    // Must be cleared before the end of the build, where `showLive` would otherwise return without
    // setting the markers.
    buildPending_ = false;
    // Deleting a column takes its child widgets along and removes it from the row layout. On the
    // first build the pointers are null and nothing happens.
    delete left_;
    delete divider_;
    delete right_;
    left_ = nullptr;
    divider_ = nullptr;
    right_ = nullptr;
    spacePicker_ = nullptr;
    // The list and the callbacks below hold plain pointers to sliders of the deleted columns, so
    // they must be emptied before anything can call them.
    sliders_.clear();
    stillShown_ = nullptr;
    refresh_ = nullptr;
    live_ = nullptr;
    if (!controller_) return;

    left_ = new QWidget(this);
    left_->setObjectName(QStringLiteral("leftColumn"));
    left_->setFixedWidth(columnWidth);
    auto* form = new QFormLayout(left_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    common(*form, *controller_);
    // The cast relies on the constructor having installed a `QHBoxLayout` on this widget.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->addWidget(left_, 0, Qt::AlignTop);

    const VisualsEffect effect = controller_->effect();
    switch (effect.value) {
        case VisualsEffect::off:
            // With the effect off there is just the left column. Changes to the records leave it
            // as it is, as `refresh_` and `live_` stay empty; a changed effect brings the next
            // build.
            stillShown_ = [this] { return controller_ && controller_->effect() == VisualsEffect::off; };
            return;
        case VisualsEffect::lines: buildVisual<LineSettings>(*form); break;
        case VisualsEffect::terrain: buildVisual<TerrainSettings>(*form); break;
        case VisualsEffect::universe: buildVisual<UniverseSettings>(*form); break;
    }
    divider_ = new QFrame(this);
    divider_->setObjectName(QStringLiteral("divider"));
    divider_->setFrameShape(QFrame::VLine);
    // The line is drawn in the middle of the frame, so the width leaves the margin on both sides:
    // a margin of 10 would give 21.
    divider_->setFixedWidth(2 * dividerMargin + 1);
    row->addWidget(divider_);
    // `buildVisual` has made `right_` by now; adding it after the divider gives the order from
    // left to right.
    row->addWidget(right_, 0, Qt::AlignTop);
    // Gives the new sliders the values last drawn, without waiting for the next published ones.
    showLive();
}

// Builds the controls of one visual, then stores the three callbacks that `settingsChanged` and
// `showLive` use until the next build.
template <typename Settings>
void VisualsControls::buildVisual(QFormLayout& left) {
    using V = ShownVisual<Settings>;
    using Target = typename Knobs<Settings>::Target;
    using Knob = typename Knobs<Settings>::Knob;
    VisualsController& controller = *controller_;
    // The reference above serves the build itself; the callbacks that outlive it hold this
    // pointer, which becomes null when the controller is destroyed.
    const QPointer<VisualsController> weak = controller_;

    Knobs<Settings> knobs;
    knobs.settings.get = [weak] { return weak ? V::get(*weak) : Settings(); };
    knobs.settings.set = [weak](const Settings& settings) {
        if (weak) V::set(*weak, settings);
    };
    // A copy from build time. It stays right for sources, targets and motions, whose changes
    // rebuild the form, but not for amounts moved later.
    knobs.routes = V::get(controller).routes;
    knobs.live = [weak](const Knob& knob) { return weak ? V::live(*weak, knob) : std::nullopt; };

    // Each slider with the knob it shows, for its marker.
    auto shown = std::make_shared<std::vector<std::pair<LineSlider*, Knob>>>();
    const auto take = [&](VisualsGroup group, const std::vector<LineSlider*>& made) {
        for (LineSlider* slider : made) {
            // Each slider is kept for refreshing, even when no knob matches it; a match only adds
            // it to those with a live marker. Group and slot are both compared, as a slot number
            // is looked up within its group.
            sliders_.push_back(slider);
            for (const Knob& knob : knobs.knobs)
                if (knob.group == group && knob.slot == slider->fields().slot) shown->emplace_back(slider, knob);
        }
    };

    V::scene(left, controller);
    for (const auto& [group, title] : {std::pair{VisualsGroup::look, "Look"}, std::pair{VisualsGroup::form, "Form"}}) {
        addSectionHeader(left, title);
        take(group, knobs.addGroup(left, group));
    }
    left.addItem(new QSpacerItem(0, sectionSpacing, QSizePolicy::Fixed, QSizePolicy::Fixed));
    // The button's action holds its own copy of `knobs`, so it must be made after the get and set
    // functions are filled in.
    KnobSections::addReset(left, [knobs] { knobs.resetToDefaults(); });
    QLabel* leftOut = addLeftOut(left);
    // Called again at each refresh, because an unread setting stops being counted once it is
    // changed.
    const auto showLeftOut = [leftOut = QPointer(leftOut), weak] {
        if (leftOut && weak) setLeftOut(*leftOut, weak->leftOutCount(V::effect));
    };
    showLeftOut();

    right_ = new QWidget(this);
    right_->setObjectName(QStringLiteral("rightColumn"));
    right_->setFixedWidth(columnWidth);
    auto* stack = new QVBoxLayout(right_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(new SectionHeader(controlsText("Space")));
    auto* spaceColumn = new QWidget;
    auto* spaceForm = new QFormLayout(spaceColumn);
    spaceForm->setContentsMargins(0, 0, 0, 0);
    spaceForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    take(VisualsGroup::space, knobs.addSpace(*spaceForm, [&](QFormLayout& form) { spacePicker_ = V::picker(form, controller); }));
    stack->addWidget(spaceColumn);

    typename MotionSection<Target>::Binding routes;
    routes.get = [weak] { return weak ? V::get(*weak).routes : std::vector<Route<Target>>(); };
    routes.set = [weak](const std::vector<Route<Target>>& changed) {
        if (!weak) return;
        // Starts from the current record, so an edit of the routes does not undo knobs moved since
        // the build.
        Settings settings = V::get(*weak);
        settings.routes = changed;
        V::set(*weak, settings);
    };
    auto* motion = new MotionSection<Target>(std::move(routes), Target::brightness);
    stack->addWidget(motion);
    stack->addStretch(1);

    // `built` is the shape at this moment. The effect is compared first, so another visual counts
    // as a different form whatever its routes are.
    stillShown_ = [weak, built = V::shape(V::get(controller))] {
        return weak && weak->effect() == V::effect && V::shape(V::get(*weak)) == built;
    };
    // Copies the slider list, so this has to come after the last `take`; sliders added later would
    // not be refreshed.
    refresh_ = [sliders = sliders_, motion = QPointer(motion), showLeftOut] {
        for (LineSlider* slider : sliders) slider->refresh();
        if (motion) motion->refreshAmounts();
        showLeftOut();
    };
    // Shares the list of slider and knob pairs. A knob without a live value passes none to its
    // slider.
    live_ = [shown, weak] {
        if (!weak) return;
        for (const auto& [slider, knob] : *shown) slider->setLive(V::live(*weak, knob));
    };
}

// `build` calls this before it looks at the effect, so these rows are there even when it is off.
// The order of the calls is the order of the rows.
void VisualsControls::common(QFormLayout& form, VisualsController& controller) {
    form.addRow(new FeedStatus(controller));
    form.addItem(new QSpacerItem(0, sectionSpacing, QSizePolicy::Fixed, QSizePolicy::Fixed));
    form.addRow(EffectPicker::title(), new EffectPicker(controller));
    form.addRow(OutputPicker::title(), new OutputPicker(controller));
    new CameraInput(controller, form);
    form.addRow(IntensitySlider::title(), new IntensitySlider(controller));
}

// The section header comes from the caller. Neither the sketch nor the fit is part of the form's
// shape, so both pickers update themselves through `lineSettingsChanged`.
void VisualsControls::linesScene(QFormLayout& form, VisualsController& controller) {
    form.addRow(controlsText("Sketch"), new SketchPicker(controller));
    addFitPicker(form, controller, &VisualsController::lineSettings, &VisualsController::setLineSettings,
           &VisualsController::lineSettingsChanged);
}
