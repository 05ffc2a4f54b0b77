#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>

class QComboBox;
class QFormLayout;
class QPushButton;
class VisualsController;

// The universe's scene section of the visuals form: whether its attraction rules follow each
// track ("Each Track Its Own") or stay fixed ("Fixed"), and "Shuffle Rules", which fixes new
// random rules. The choice is the controller's `universeSettings.rules` (none: each track its
// own), shown as it changes; "Fixed" takes the seed the universe is moving towards, so the rules
// do not jump, or a random one before the universe ever drew. Main thread.
class UniverseControls : public QWidget {
    Q_OBJECT
public:
    explicit UniverseControls(VisualsController& controller, QWidget* parent = nullptr);

    // Adds the section at the end of `form`: the header "Scene" and the row "Rules".
    static UniverseControls* add(QFormLayout& form, VisualsController& controller);
    // A new 64-bit seed from the system's random source.
    static std::uint64_t randomSeed();

    QComboBox* rulesPicker() const { return picker_; }
    QPushButton* shuffleButton() const { return shuffle_; }

private:
    void showRules();
    void setFixed(bool fixed);

    QPointer<VisualsController> controller_;
    QComboBox* picker_;
    QPushButton* shuffle_;
};
