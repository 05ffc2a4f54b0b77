#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class MixSettings;
class QCheckBox;
class QComboBox;
class QPushButton;
class Telemetry;
class Updater;
class UserDefaults;

// The settings window's General tab: the interface language (a new choice takes effect after
// "Restart Now"), the switch for automatic update checks (only when updating is offered), the
// switch for anonymous usage statistics (only when telemetry is available) and the band-swap
// preferences of the automatic transitions. Its switches start from their stores when the tab
// is made and are its own from then on; every change goes straight to its store. Main thread.
class GeneralTab : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        UserDefaults* defaults = nullptr;
        MixSettings* mix = nullptr;
        // Null: updating is not offered (no update section).
        Updater* updater = nullptr;
        // Null: telemetry is not available (no statistics section).
        Telemetry* telemetry = nullptr;
        // The language codes to offer, ascending.
        QStringList languages;
        // The language the running application started with (absent: the system's).
        std::optional<QString> launchLanguage;
        // "Restart Now".
        std::function<void()> relaunch;

        // The standard user defaults, the shared mix settings, the shared updater when a feed
        // is named, the shared telemetry when available, the embedded catalogues, the language
        // stored when this run first asked, and `Restart::relaunch`.
        static Setup standard();
    };

    explicit GeneralTab(Setup setup, QWidget* parent = nullptr);

    // The chosen language; absent means "System".
    std::optional<QString> language() const;
    void setLanguage(const std::optional<QString>& code);

    QComboBox* languagePicker() const { return language_; }
    QPushButton* restartButton() const { return restart_; }
    QCheckBox* updatesSwitch() const { return updates_; }
    QCheckBox* usageSwitch() const { return usage_; }
    QCheckBox* midsSwitch() const { return mids_; }
    QCheckBox* highsSwitch() const { return highs_; }

    // The stored language the first time this run asked; later changes do not change it.
    static const std::optional<QString>& launchLanguage(const UserDefaults& defaults);

private:
    void languageChosen();

    Setup setup_;
    QComboBox* language_ = nullptr;
    QWidget* restartRow_ = nullptr;
    QPushButton* restart_ = nullptr;
    QCheckBox* updates_ = nullptr;
    QCheckBox* usage_ = nullptr;
    QCheckBox* mids_ = nullptr;
    QCheckBox* highs_ = nullptr;
};
