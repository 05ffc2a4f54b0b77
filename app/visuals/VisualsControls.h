#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class LineSlider;
class QComboBox;
class QFormLayout;
class QFrame;
class VisualsController;

// The settings window's VFX tab: the form that sets up the visuals on the one controller. Its
// left column holds the common settings (feed status, effect, output, camera, intensity) and,
// for the visual shown, its scene section, its "Look" and "Form" knobs and "Reset Scene"; the
// right column, present only while a visual is shown (after a divider), holds its "Space" knobs
// with its space picker and its motion routes. Columns are 380 points wide with 20 points of
// margin round the whole, and the tab keeps the size of its content, so showing a visual widens
// it by the divider and the second column.
//
// Every control writes the controller, which stores and applies the change. The form is built
// again (on the next turn of the event loop, never under a control's own signal) only when the
// effect, the shown visual's space or its route list (but for amounts) changes; other changes
// of the settings move the sliders in place, and the live values move the sliders' markers.
// Main thread.
class VisualsControls : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 380;
    static constexpr int margin = 20;
    static constexpr int dividerMargin = 20;

    explicit VisualsControls(VisualsController& controller, QWidget* parent = nullptr);
    ~VisualsControls() override;

    // The form's first sections: the feed status line; then the effect picker, the output
    // picker, the camera input and the intensity slider.
    static void common(QFormLayout& form, VisualsController& controller);
    // The lines' scene section: the sketch picker ("Each Track Its Own", then the sketches by
    // title) and the screen fit picker, both on the lines' settings.
    static void linesScene(QFormLayout& form, VisualsController& controller);

    // The parts as last built: the left column, the divider and right column (none while the
    // effect is off), the knob sliders of both columns and the space picker (none without).
    QWidget* leftColumn() const { return left_; }
    QFrame* divider() const { return divider_; }
    QWidget* rightColumn() const { return right_; }
    const std::vector<LineSlider*>& sliders() const { return sliders_; }
    QComboBox* spacePicker() const { return spacePicker_; }
    // Builds the form now when a change asked for it (the event loop otherwise does).
    void settle();
    // Moves every slider's marker to the shown visual's live value.
    void showLive();

private:
    template <typename Settings>
    void buildVisual(QFormLayout& left);
    void scheduleBuild();
    void build();
    void settingsChanged();

    QPointer<VisualsController> controller_;
    QWidget* left_ = nullptr;
    QFrame* divider_ = nullptr;
    QWidget* right_ = nullptr;
    QComboBox* spacePicker_ = nullptr;
    std::vector<LineSlider*> sliders_;
    // What the current build shows: a change of it asks for a new build.
    std::function<bool()> stillShown_;
    std::function<void()> refresh_;  // the sliders' values and the routes' amounts
    std::function<void()> live_;
    bool buildPending_ = false;
};
