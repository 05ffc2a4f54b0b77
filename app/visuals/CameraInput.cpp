/*
 * Fills a combo box with the controller's cameras and shows or hides its form row and a message
 * row. The controller holds the state: its signals lead to a refill, a new current entry or new
 * visibility, and a user's choice goes back as a device id. entries_ runs parallel to the picker's
 * items and translates an index to an id.
 */
#include "app/visuals/CameraInput.h"

#include "app/visuals/VisualsController.h"
#include "app/widgets/Theme.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>

CameraInput::CameraInput(VisualsController& controller, QFormLayout& form)
    : QObject(form.parentWidget()), controller_(&controller), form_(&form) {
    message_ = new QLabel(refusedMessage());
    message_->setObjectName(QStringLiteral("cameraMessage"));
    message_->setWordWrap(true);
    QPalette red = message_->palette();
    red.setColor(QPalette::WindowText, Theme::error);
    message_->setPalette(red);
    picker_ = new QComboBox;
    picker_->setObjectName(QStringLiteral("cameraPicker"));
    form.addRow(message_);
    form.addRow(title(), picker_);

    // The rows have to be in the form by now, since showRows finds them by their widgets.
    listCameras();
    showRows();
    connect(&controller, &VisualsController::devicesChanged, this, &CameraInput::listCameras);
    connect(&controller, &VisualsController::deviceIDChanged, this, &CameraInput::showChoice);
    connect(&controller, &VisualsController::effectChanged, this, &CameraInput::showRows);
    connect(&controller, &VisualsController::cameraAllowedChanged, this, &CameraInput::showRows);
    // activated comes only from the user, so showChoice moving the index does not set the camera
    // again.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (controller_ && index >= 0 && std::size_t(index) < entries_.size()) controller_->setDeviceID(entries_[std::size_t(index)]);
    });
}

QString CameraInput::title() { return tr("Input"); }

QString CameraInput::refusedMessage() {
    return tr("Ravelmint has no access to cameras. Check that your user may use the video devices (for example the "
              "video group).");
}

void CameraInput::listCameras() {
    if (!controller_) return;
    // Clearing and refilling would otherwise announce passing current indexes to listeners of the
    // picker.
    const QSignalBlocker quiet(picker_);
    picker_->clear();
    entries_.clear();
    if (controller_->devices().empty()) {
        entries_.emplace_back(std::nullopt);
        picker_->addItem(tr("No video input"));
    }
    for (const VisualsCamera& camera : controller_->devices()) {
        entries_.emplace_back(camera.id);
        picker_->addItem(camera.name);
    }
    showChoice();
}

void CameraInput::showChoice() {
    if (!controller_) return;
    // If no entry equals the chosen id, -1 leaves the picker without a current entry.
    int shown = -1;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i] == controller_->deviceID()) shown = int(i);
    picker_->setCurrentIndex(shown);
}

void CameraInput::showRows() {
    if (!controller_ || !form_) return;
    const bool terrain = controller_->effect() == VisualsEffect::terrain;
    form_->setRowVisible(message_, terrain && controller_->cameraAllowed() == false);
    form_->setRowVisible(picker_, terrain);
}
