#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class VisualsController;

// The camera choice of the terrain, two rows of a form: a red message while camera access is
// refused, then the picker labelled "Input" of the cameras found ("No video input" alone
// while there is none). Both rows are hidden unless the terrain is shown; the picker stays
// usable when access is refused. It follows the controller's effect, cameras, access answer
// and chosen camera; choosing an entry sets the chosen camera. Main thread.
class CameraInput : public QObject {
    Q_OBJECT
public:
    // Adds the two rows at the end of `form`; they and this object belong to the form's widget.
    CameraInput(VisualsController& controller, QFormLayout& form);

    // "Input".
    static QString title();
    // The refusal's sentence.
    static QString refusedMessage();

    QLabel* message() const { return message_; }
    QComboBox* picker() const { return picker_; }
    // The camera id each entry stands for, in entry order (none for "No video input").
    const std::vector<std::optional<QString>>& entries() const { return entries_; }

private:
    void listCameras();
    void showChoice();
    void showRows();

    QPointer<VisualsController> controller_;
    QPointer<QFormLayout> form_;
    QLabel* message_;
    QComboBox* picker_;
    std::vector<std::optional<QString>> entries_;
};
