/*
 * Builds a row with a picker between rules for each track and fixed rules, and a button that draws
 * new ones. The state lives in the controller's settings: each action copies them, changes `rules`
 * and sets the copy back, and the controller's change signal refreshes the picker. `rules` holding
 * a value means fixed; empty means each track has its own.
 */
#include "app/visuals/UniverseControls.h"

#include "app/visuals/SectionHeader.h"
#include "app/visuals/VisualsController.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include <random>

UniverseControls::UniverseControls(VisualsController& controller, QWidget* parent) : QWidget(parent), controller_(&controller) {
    setObjectName(QStringLiteral("universeControls"));
    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("rulesPicker"));
    picker_->setAccessibleName(tr("Rules"));
    picker_->addItem(tr("Each Track Its Own"));
    picker_->addItem(tr("Fixed"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    shuffle_ = new QPushButton(tr("Shuffle Rules"), this);
    shuffle_->setObjectName(QStringLiteral("shuffleRules"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    row->addWidget(shuffle_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    showRules();
    connect(&controller, &VisualsController::universeSettingsChanged, this, &UniverseControls::showRules);
    // `activated` comes from the user's choice and not from `setCurrentIndex`, so `showRules`
    // cannot set off another change.
    connect(picker_, &QComboBox::activated, this, [this](int index) { setFixed(index == 1); });
    connect(shuffle_, &QPushButton::clicked, this, [this] {
        if (!controller_) return;
        UniverseSettings settings = controller_->universeSettings();
        // Storing a seed also turns "Each Track Its Own" into "Fixed".
        settings.rules = randomSeed();
        controller_->setUniverseSettings(settings);
    });
}

UniverseControls* UniverseControls::add(QFormLayout& form, VisualsController& controller) {
    form.addRow(new SectionHeader(tr("Scene")));
    auto* controls = new UniverseControls(controller);
    form.addRow(tr("Rules"), controls);
    return controls;
}

std::uint64_t UniverseControls::randomSeed() {
    std::random_device source;
    std::uniform_int_distribution<std::uint64_t> any;
    return any(source);
}

void UniverseControls::showRules() {
    if (controller_) picker_->setCurrentIndex(controller_->universeSettings().rules ? 1 : 0);
}

// Fixing keeps the rules the controller reports at the moment, and draws a seed where it reports
// none. Choosing the entry already in force returns early, so a fixed seed is not replaced.
void UniverseControls::setFixed(bool fixed) {
    if (!controller_) return;
    UniverseSettings settings = controller_->universeSettings();
    if (fixed == settings.rules.has_value()) return;
    if (!fixed) settings.rules = std::nullopt;
    else settings.rules = controller_->universeRules() ? *controller_->universeRules() : randomSeed();
    controller_->setUniverseSettings(settings);
}
