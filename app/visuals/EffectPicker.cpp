/*
 * Offers a fixed list of effects in a combo box and keeps it equal to the controller's effect. The
 * position in pickedEffects is also the item's index, which turns a choice into an effect and an
 * effect into the current item.
 */
#include "app/visuals/EffectPicker.h"

#include "app/visuals/VisualsController.h"

#include <array>

namespace {

// The entries in the order shown.
constexpr std::array<VisualsEffect::Case, 4> pickedEffects = {VisualsEffect::off, VisualsEffect::lines, VisualsEffect::universe,
                                                              VisualsEffect::terrain};

QString effectTitle(VisualsEffect effect) {
    switch (effect.value) {
        // The second argument tells translators which "Off" is meant.
        case VisualsEffect::off: return EffectPicker::tr("Off", "Visuals Off");
        case VisualsEffect::lines: return EffectPicker::tr("Lines");
        case VisualsEffect::universe: return EffectPicker::tr("Universe");
        case VisualsEffect::terrain: return EffectPicker::tr("Terrain");
    }
    return {};
}

}  // namespace

EffectPicker::EffectPicker(VisualsController& controller, QWidget* parent) : QComboBox(parent), controller_(&controller) {
    setObjectName(QStringLiteral("effectPicker"));
    for (VisualsEffect::Case effect : pickedEffects) addItem(effectTitle(effect));
    showEffect();
    connect(&controller, &VisualsController::effectChanged, this, &EffectPicker::showEffect);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (controller_ && index >= 0 && index < int(pickedEffects.size())) controller_->setEffect(pickedEffects[std::size_t(index)]);
        // A visual that cannot be shown leaves the effect as it was, and says so.
        showEffect();
    });
}

QString EffectPicker::title() { return tr("Effect"); }

// setCurrentIndex does not emit activated, so showing the effect never sets it. An effect outside
// the list leaves the current item as it was.
void EffectPicker::showEffect() {
    if (!controller_) return;
    for (std::size_t i = 0; i < pickedEffects.size(); ++i)
        if (controller_->effect() == pickedEffects[i]) setCurrentIndex(int(i));
}
