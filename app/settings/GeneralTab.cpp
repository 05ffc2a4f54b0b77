/*
 * Fills its controls from the stores it is given and writes later changes straight back. Each
 * control gets its stored value before its signal is connected, so opening the tab stores nothing.
 * The language differs from the switches: it is kept under a key in the user defaults, and the
 * choice is compared with the language of this run to decide whether the restart row shows.
 */
#include "app/settings/GeneralTab.h"

#include "app/document/MixSettings.h"
#include "app/document/UserDefaults.h"
#include "app/settings/Languages.h"
#include "app/settings/Restart.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/Updater.h"
#include "app/telemetry/Telemetry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Must be the same key as in Languages::stored(), which reads the choice at the next start.
const QString languageKey = QStringLiteral("language");

// A switch standing alone in its row.
QCheckBox* toggle(QFormLayout* rows, const QString& title, bool on) {
    auto* box = new QCheckBox(title);
    box->setChecked(on);
    rows->addRow(box);
    return box;
}

}  // namespace

GeneralTab::Setup GeneralTab::Setup::standard() {
    Setup setup;
    setup.defaults = &UserDefaults::standard();
    setup.mix = &MixSettings::shared();
    // These two pointers stay null when the service is unavailable; the constructor then leaves
    // out the section, and the accessor of its switch returns null.
    if (Updater::isAvailable()) setup.updater = &Updater::shared();
    if (Telemetry::isAvailable()) setup.telemetry = &Telemetry::shared();
    setup.languages = Languages::available();
    setup.launchLanguage = GeneralTab::launchLanguage(*setup.defaults);
    setup.relaunch = [] { Restart::relaunch(); };
    return setup;
}

const std::optional<QString>& GeneralTab::launchLanguage(const UserDefaults& defaults) {
    // Read once, at the first call; the static keeps that value and later calls ignore their
    // argument. The first call must come before the stored language is changed, or the changed one
    // would pass for the language of this run.
    static const std::optional<QString> language = Languages::stored(defaults);
    return language;
}

GeneralTab::GeneralTab(Setup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
    QVBoxLayout* page = SettingsForm::pageLayout(this);

    QFormLayout* languageRows = SettingsForm::section(page);
    language_ = new QComboBox;
    language_->addItem(tr("System"));
    language_->insertSeparator(1);
    for (const QString& code : setup_.languages) language_->addItem(Languages::displayName(code), code);
    language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    language_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    SettingsForm::row(languageRows, tr("Language"), language_);
    restartRow_ = new QWidget;
    auto* restartLayout = new QHBoxLayout(restartRow_);
    restartLayout->setContentsMargins(0, 0, 0, 0);
    restartLayout->addStretch();
    restart_ = new QPushButton(tr("Restart Now"));
    restartLayout->addWidget(restart_);
    page->addWidget(restartRow_);
    connect(restart_, &QPushButton::clicked, this, [this] {
        if (setup_.relaunch) setup_.relaunch();
    });

    if (setup_.updater != nullptr) {
        QFormLayout* rows = SettingsForm::section(page);
        updates_ = toggle(rows, tr("Check for Updates Automatically"), setup_.updater->automaticallyChecksForUpdates());
        connect(updates_, &QCheckBox::toggled, this, [this](bool on) { setup_.updater->setAutomaticallyChecksForUpdates(on); });
    }
    if (setup_.telemetry != nullptr) {
        QFormLayout* rows = SettingsForm::section(page);
        usage_ = toggle(rows, tr("Share Anonymous Usage Statistics"), setup_.telemetry->isEnabled());
        connect(usage_, &QCheckBox::toggled, this, [this](bool on) { setup_.telemetry->setEnabled(on); });
    }

    QFormLayout* transitions = SettingsForm::section(page, tr("Transitions"));
    const QString swapHelp = tr("A swapped band plays from one track at a time. The lows always swap.");
    mids_ = toggle(transitions, tr("Swap Mids"), setup_.mix->swapsMids());
    highs_ = toggle(transitions, tr("Swap Highs"), setup_.mix->swapsHighs());
    mids_->setToolTip(swapHelp);
    highs_->setToolTip(swapHelp);
    connect(mids_, &QCheckBox::toggled, this, [this](bool on) { setup_.mix->setSwapsMids(on); });
    connect(highs_, &QCheckBox::toggled, this, [this](bool on) { setup_.mix->setSwapsHighs(on); });
    page->addStretch();

    const std::optional<QString> stored = setup_.defaults->string(languageKey);
    // Item 0 is "System" and 1 the separator, so codes start at 2: with "de" and "fr" offered, a
    // stored "fr" gives 3. A stored code that is not offered gives -1 and shows as "System", and
    // the store is left as it is.
    const int index = stored ? language_->findData(*stored) : 0;
    language_->setCurrentIndex(index < 0 ? 0 : index);
    restartRow_->setVisible(language() != setup_.launchLanguage);
    connect(language_, &QComboBox::currentIndexChanged, this, [this] { languageChosen(); });
}

std::optional<QString> GeneralTab::language() const {
    const QVariant code = language_->currentData();
    if (!code.isValid()) return std::nullopt;
    return code.toString();
}

void GeneralTab::setLanguage(const std::optional<QString>& code) {
    // A changed index runs languageChosen(), so a choice made in code is stored just like one made
    // by the user. A code that is not offered selects "System".
    language_->setCurrentIndex(code ? std::max(0, language_->findData(*code)) : 0);
}

void GeneralTab::languageChosen() {
    // Qt reads no platform language list, so only "language" is stored; the next start installs
    // its catalogue.
    const std::optional<QString> chosen = language();
    if (chosen)
        setup_.defaults->set(languageKey, *chosen);
    else
        setup_.defaults->remove(languageKey);
    // Going back to the launch language hides the row again: started in "de", picking "fr" shows
    // it and picking "de" hides it.
    restartRow_->setVisible(chosen != setup_.launchLanguage);
}
