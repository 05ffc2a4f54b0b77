/*
 * Keeps a combo box and the list `targets_` in step, so that an entry's index finds its target. A
 * change of screens rebuilds both; a change of target, or of whether the output is closed, just
 * moves the selection. A user's choice goes to the controller, and the selection is then read back
 * from it.
 */
#include "app/visuals/OutputPicker.h"

#include "app/visuals/VisualsController.h"

#include <QSignalBlocker>

OutputPicker::OutputPicker(VisualsController& controller, QWidget* parent) : QComboBox(parent), controller_(&controller) {
    setObjectName(QStringLiteral("outputPicker"));
    listTargets();
    connect(&controller, &VisualsController::screensChanged, this, &OutputPicker::listTargets);
    connect(&controller, &VisualsController::targetChanged, this, &OutputPicker::showTarget);
    connect(&controller, &VisualsController::outputClosedChanged, this, &OutputPicker::showTarget);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (controller_ && index >= 0 && std::size_t(index) < targets_.size()) controller_->chooseTarget(targets_[std::size_t(index)]);
        // Selects what the controller now holds, which need not be the entry clicked.
        showTarget();
    });
}

QString OutputPicker::title() { return tr("Output"); }

void OutputPicker::listTargets() {
    if (!controller_) return;
    // Clearing and refilling would otherwise report index changes nobody chose.
    const QSignalBlocker quiet(this);
    clear();
    targets_.clear();
    // With two screens the indexes are 0 for the window, 1 and 2 for the screens, 3 for sharing.
    targets_.push_back(OutputTarget::window());
    addItem(tr("Window"));
    for (const VisualsScreen& screen : controller_->screens()) {
        targets_.push_back(OutputTarget::display(screen.displayID));
        addItem(screen.name);
    }
    targets_.push_back(OutputTarget::sharing());
    addItem(tr("%1 only").arg(VisualsController::sharingName));
    showTarget();
}

void OutputPicker::showTarget() {
    if (!controller_) return;
    // Stays -1 when no entry matches, which leaves the box without a selection.
    int shown = -1;
    // An output whose window was closed is not named: choosing it shows it again.
    if (!controller_->isOutputClosed())
        for (std::size_t i = 0; i < targets_.size(); ++i)
            if (targets_[i] == controller_->target()) shown = int(i);
    setCurrentIndex(shown);
}
