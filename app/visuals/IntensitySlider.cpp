/*
 * Ties a slider to the controller's intensity in both directions. setFloatValue does not emit
 * edited, so a change coming from the controller is not sent back to it.
 */
#include "app/visuals/IntensitySlider.h"

#include "app/visuals/VisualsController.h"

IntensitySlider::IntensitySlider(VisualsController& controller, QWidget* parent)
    : FloatSlider(intensityRange, std::nullopt, parent), controller_(&controller) {
    setObjectName(QStringLiteral("intensitySlider"));
    setFloatValue(controller.intensity());
    connect(&controller, &VisualsController::intensityChanged, this, [this] {
        if (controller_) setFloatValue(controller_->intensity());
    });
    connect(this, &FloatSlider::edited, this, [this](float value) {
        // The QPointer turns null when the controller is destroyed before the slider.
        if (controller_) controller_->setIntensity(value);
    });
}

QString IntensitySlider::title() { return tr("Intensity"); }
