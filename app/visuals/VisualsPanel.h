#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class MirrorView;
class QLabel;
class QPushButton;
class VisualsController;

// The visuals side panel of the main window: a header naming where the output goes, a live
// preview of the output, the quick controls (effect, camera, intensity) and the button that
// opens the settings window on its visuals tab, where every knob lives. It holds no state of
// its own: everything goes through the controller, and it follows the controller's effect,
// output size, target and screens. Main thread.
class VisualsPanel : public QWidget {
    Q_OBJECT
public:
    // `openVisualsSettings` shows the settings window on its visuals tab (the shell's opener:
    // it stores the tab, opens or raises the window).
    VisualsPanel(VisualsController& controller, std::function<void()> openVisualsSettings, QWidget* parent = nullptr);

    // The header's output name, the preview box and its live preview (null while the effect
    // is off), and "All VFX Settings…".
    QLabel* outputName() const { return outputName_; }
    QWidget* preview() const;
    MirrorView* mirrorView() const;
    QPushButton* settingsButton() const { return settingsButton_; }

private:
    class PreviewBox;
    class OneLineLabel;

    void showOutputName();

    QPointer<VisualsController> controller_;
    std::function<void()> openVisualsSettings_;
    QLabel* outputName_ = nullptr;
    PreviewBox* preview_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
};
