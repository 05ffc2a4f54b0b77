#pragma once

#include "app/visuals/FloatSlider.h"

#include <QPointer>

class VisualsController;

// How strongly the music drives the visuals (the form labels it `title()`): a continuous
// slider from 0 to 1.5 that follows the controller's intensity and sets it when moved. Main
// thread.
class IntensitySlider : public FloatSlider {
    Q_OBJECT
public:
    static constexpr ClosedRange<float> intensityRange{0, 1.5f};

    explicit IntensitySlider(VisualsController& controller, QWidget* parent = nullptr);

    // "Intensity".
    static QString title();

private:
    QPointer<VisualsController> controller_;
};
