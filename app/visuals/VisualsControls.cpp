#include "app/visuals/VisualsControls.h"

#include "app/visuals/CameraInput.h"
#include "app/visuals/EffectPicker.h"
#include "app/visuals/FeedStatus.h"
#include "app/visuals/IntensitySlider.h"
#include "app/visuals/OutputPicker.h"
#include "app/visuals/ScreenFitPicker.h"
#include "app/visuals/VisualsController.h"
#include "visuals-core/LineSketch.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QPointer>
#include <QSignalBlocker>

namespace {

// The space between two sections of a form without a header between them.
constexpr int sectionSpacing = 12;

QString translated(const char* text) { return QCoreApplication::translate("VisualsControls", text); }

// The fixed sketch of the lines, or each track its own: the entries stand for no sketch, a
// divider (never chosen), then the sketch table's indexes.
class SketchPicker : public QComboBox {
public:
    explicit SketchPicker(VisualsController& controller) : controller_(&controller) {
        setObjectName(QStringLiteral("sketchPicker"));
        addItem(translated("Each Track Its Own"));
        insertSeparator(1);
        for (const LineSketch& sketch : LineSketch::all) addItem(QString::fromUtf8(sketch.title.data(), qsizetype(sketch.title.size())));
        showSketch();
        QObject::connect(&controller, &VisualsController::lineSettingsChanged, this, [this] { showSketch(); });
        QObject::connect(this, &QComboBox::activated, this, [this](int index) {
            if (!controller_ || index == 1) return;
            LineSettings settings = controller_->lineSettings();
            settings.sketch = index == 0 ? std::nullopt : std::optional<int>(index - firstSketch);
            controller_->setLineSettings(settings);
        });
    }

private:
    static constexpr int firstSketch = 2;

    void showSketch() {
        if (!controller_) return;
        const std::optional<int> sketch = controller_->lineSettings().sketch;
        const int count = int(LineSketch::all.size());
        setCurrentIndex(!sketch ? 0 : *sketch >= 0 && *sketch < count ? *sketch + firstSketch : -1);
    }

    QPointer<VisualsController> controller_;
};

}  // namespace

void VisualsControls::common(QFormLayout& form, VisualsController& controller) {
    form.addRow(new FeedStatus(controller));
    form.addItem(new QSpacerItem(0, sectionSpacing, QSizePolicy::Fixed, QSizePolicy::Fixed));
    form.addRow(EffectPicker::title(), new EffectPicker(controller));
    form.addRow(OutputPicker::title(), new OutputPicker(controller));
    new CameraInput(controller, form);
    form.addRow(IntensitySlider::title(), new IntensitySlider(controller));
}

void VisualsControls::linesScene(QFormLayout& form, VisualsController& controller) {
    form.addRow(translated("Sketch"), new SketchPicker(controller));
    auto* fit = new ScreenFitPicker;
    fit->setFit(controller.lineSettings().fit);
    QObject::connect(&controller, &VisualsController::lineSettingsChanged, fit, [fit, &controller] { fit->setFit(controller.lineSettings().fit); });
    QObject::connect(fit, &ScreenFitPicker::chosen, &controller, [&controller](ScreenFit chosen) {
        LineSettings settings = controller.lineSettings();
        settings.fit = chosen;
        controller.setLineSettings(settings);
    });
    form.addRow(ScreenFitPicker::title(), fit);
}
