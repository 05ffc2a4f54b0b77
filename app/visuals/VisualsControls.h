#pragma once

class QFormLayout;
class VisualsController;

// Sections of the visuals form that edit the controller directly. Each adds its rows at the end
// of a form column whose layout is set on its widget; the rows follow the controller's
// changes for as long as they live. Main thread.
struct VisualsControls {
    VisualsControls() = delete;

    // The form's first sections: the feed status line; then the effect picker, the output
    // picker, the camera input and the intensity slider.
    static void common(QFormLayout& form, VisualsController& controller);
    // The lines' scene section: the sketch picker ("Each Track Its Own", then the sketches by
    // title) and the screen fit picker, both on the lines' settings.
    static void linesScene(QFormLayout& form, VisualsController& controller);
};
