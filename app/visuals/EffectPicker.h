#pragma once

#include <QComboBox>
#include <QPointer>

class VisualsController;

// The picker of the visual shown (the form labels it `title()`): "Off", "Lines", "Universe",
// "Terrain". It shows the controller's effect and follows its changes; choosing an entry sets
// the effect. Main thread.
class EffectPicker : public QComboBox {
    Q_OBJECT
public:
    explicit EffectPicker(VisualsController& controller, QWidget* parent = nullptr);

    // "Effect".
    static QString title();

private:
    void showEffect();

    QPointer<VisualsController> controller_;
};
