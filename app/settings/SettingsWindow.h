#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class DevicesTab;
class GeneralTab;
class QTabWidget;
class ShortcutsPane;
class UserDefaults;

// The tabs of the settings window, stored under "settingsTab" by their raw values.
enum class SettingsTab { general, devices, shortcuts, midi, remote, visuals };

namespace SettingsTabs {
QString rawValue(SettingsTab tab);
// The symbol shown on the tab (an icon of app/widgets).
QString symbol(SettingsTab tab);
// The tab of a stored raw value; any other text, or none, gives `general`.
SettingsTab fromRawValue(const std::optional<QString>& rawValue);
}  // namespace SettingsTabs

// The application's one place for preferences: a window of six tabs (General, Devices,
// Shortcuts, MIDI, Remote, VFX), each titled beside its symbol, each 880 wide but VFX, which
// keeps its own width; the window as high (and wide) as the shown tab, as far as its screen has
// room for it, beyond which the tab scrolls. It opens on the tab stored under "settingsTab" and
// stores every change of tab at once; Ctrl+Tab and Ctrl+Shift+Tab change the tab, and Escape
// and Ctrl+W close the window, wherever the focus is. The tabs' own contents are made by the
// functions given, so they read their stores when the window is made. Main thread.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabWidth = 880;
    // The tabs' symbols, points.
    static constexpr int tabSymbolSize = 16;

    struct Pages {
        std::function<QWidget*()> general;
        std::function<QWidget*()> devices;
        std::function<QWidget*()> shortcuts;
        // The application hands in every maker (app/main.cpp); one left unset (a test that
        // looks at other tabs) gives an empty page.
        std::function<QWidget*()> midi;
        std::function<QWidget*()> remote;
        std::function<QWidget*()> visuals;

        // The General, Devices and Shortcuts tabs over the application's shared models.
        static Pages standard();
    };

    SettingsWindow(UserDefaults& defaults, Pages pages, QWidget* parent = nullptr);

    // Shows the settings window held in `window` (made by `make` when it holds none) and
    // brings it to the front. With `tab`, that tab is stored under "settingsTab" first, so a
    // new window opens on it and an open one switches to it.
    static SettingsWindow* present(QPointer<SettingsWindow>& window, UserDefaults& defaults,
                                   const std::function<SettingsWindow*()>& make, std::optional<SettingsTab> tab = std::nullopt);

    SettingsTab tab() const;
    void setTab(SettingsTab tab);
    QTabWidget* tabs() const { return tabs_; }
    QWidget* page(SettingsTab tab) const;

protected:
    bool event(QEvent* event) override;

private:
    void fitToTab();

    UserDefaults& defaults_;
    QTabWidget* tabs_ = nullptr;
};
