#pragma once

#include "app/visuals/OutputTarget.h"

#include <QComboBox>
#include <QPointer>

#include <vector>

class VisualsController;

// The picker of where the output goes (the form labels it `title()`): "Window", one entry per
// attached screen by its name, in the controller's order, and last the frame sharing alone
// ("Shared Frames only"). It follows the controller's target and screens; choosing an entry
// shows the output there (`VisualsController::chooseTarget`), also the entry already chosen. A
// display target whose screen is not listed, and an output whose window a window manager
// closed, select no entry. Main thread.
class OutputPicker : public QComboBox {
    Q_OBJECT
public:
    explicit OutputPicker(VisualsController& controller, QWidget* parent = nullptr);

    // "Output".
    static QString title();
    // The target each entry stands for, in entry order.
    const std::vector<OutputTarget>& targets() const { return targets_; }

private:
    void listTargets();
    void showTarget();

    QPointer<VisualsController> controller_;
    std::vector<OutputTarget> targets_;
};
