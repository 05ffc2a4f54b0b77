#include "app/settings/SettingsWindow.h"

#include "app/document/DeviceSettings.h"
#include "app/document/MixSettings.h"
#include "app/document/UserDefaults.h"
#include "app/settings/DevicesTab.h"
#include "app/settings/GeneralTab.h"
#include "app/settings/ShortcutsPane.h"
#include "app/shortcuts/ShortcutSettings.h"
#include "app/widgets/DarkLook.h"
#include "app/widgets/Symbol.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

const QString tabKey = QStringLiteral("settingsTab");

struct TabInfo {
    SettingsTab tab;
    const char* rawValue;
    const char* title;
    const char* symbol;
};

constexpr std::array<TabInfo, 6> tabInfo = {{
    {SettingsTab::general, "general", QT_TRANSLATE_NOOP("SettingsWindow", "General"), "gearshape"},
    {SettingsTab::devices, "devices", QT_TRANSLATE_NOOP("SettingsWindow", "Devices"), "hifispeaker"},
    {SettingsTab::shortcuts, "shortcuts", QT_TRANSLATE_NOOP("SettingsWindow", "Shortcuts"), "command"},
    {SettingsTab::midi, "midi", QT_TRANSLATE_NOOP("SettingsWindow", "MIDI"), "pianokeys"},
    {SettingsTab::remote, "remote", QT_TRANSLATE_NOOP("SettingsWindow", "Remote"), "iphone.radiowaves.left.and.right"},
    {SettingsTab::visuals, "visuals", QT_TRANSLATE_NOOP("SettingsWindow", "VFX"), "sparkles"},
}};

// Tabs as large as the shown page: QTabWidget measures every page, so the window would keep
// the tallest tab's height.
class ShownPageTabs : public QTabWidget {
public:
    using QTabWidget::QTabWidget;
    QSize sizeHint() const override {
        const QWidget* page = currentWidget();
        return measured(page ? page->sizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize()) : QSize());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QSize measured(QSize page) const {
        const QSize bar = tabBar()->sizeHint();
        return {std::max(page.width(), bar.width()), bar.height() + page.height()};
    }
};

}  // namespace

QString SettingsTabs::rawValue(SettingsTab tab) {
    return QString::fromLatin1(tabInfo[std::size_t(tab)].rawValue);
}

QString SettingsTabs::symbol(SettingsTab tab) {
    return QString::fromLatin1(tabInfo[std::size_t(tab)].symbol);
}

SettingsTab SettingsTabs::fromRawValue(const std::optional<QString>& rawValue) {
    if (rawValue)
        for (const TabInfo& info : tabInfo)
            if (*rawValue == QLatin1String(info.rawValue)) return info.tab;
    return SettingsTab::general;
}

SettingsWindow::Pages SettingsWindow::Pages::standard() {
    Pages pages;
    pages.general = [] { return new GeneralTab(GeneralTab::Setup::standard()); };
    pages.devices = [] { return new DevicesTab(DeviceSettings::shared()); };
    pages.shortcuts = [] { return new ShortcutsPane(ShortcutSettings::shared()); };
    return pages;
}

SettingsWindow::SettingsWindow(UserDefaults& defaults, Pages pages, QWidget* parent)
    : QWidget(parent, Qt::Window), defaults_(defaults) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(tr("Settings"));
    setPalette(DarkLook::palette());
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    tabs_ = new ShownPageTabs(this);
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);

    const std::array<std::function<QWidget*()>*, 6> makers = {&pages.general, &pages.devices, &pages.shortcuts,
                                                              &pages.midi,    &pages.remote,  &pages.visuals};
    for (const TabInfo& info : tabInfo) {
        const std::function<QWidget*()>& make = *makers[std::size_t(info.tab)];
        QWidget* page = make ? make() : new QWidget;
        page->setObjectName(QLatin1String(info.rawValue));
        // The visuals controls keep their own width.
        if (info.tab != SettingsTab::visuals || !make) page->setFixedWidth(tabWidth);
        tabs_->addTab(page, symbolIcon(QString::fromLatin1(info.symbol), palette().color(QPalette::WindowText), tabSymbolSize),
                      tr(info.title));
    }
    tabs_->setCurrentIndex(int(SettingsTabs::fromRawValue(defaults_.string(tabKey))));
    fitToTab();
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index < 0) return;
        defaults_.set(tabKey, SettingsTabs::rawValue(SettingsTab(index)));
        fitToTab();
    });
}

SettingsWindow* SettingsWindow::present(QPointer<SettingsWindow>& window, UserDefaults& defaults,
                                        const std::function<SettingsWindow*()>& make, std::optional<SettingsTab> tab) {
    if (tab) defaults.set(tabKey, SettingsTabs::rawValue(*tab));
    if (!window) window = make();
    else if (tab) window->setTab(*tab);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

SettingsTab SettingsWindow::tab() const { return SettingsTab(tabs_->currentIndex()); }

void SettingsWindow::setTab(SettingsTab tab) { tabs_->setCurrentIndex(int(tab)); }

QWidget* SettingsWindow::page(SettingsTab tab) const { return tabs_->widget(int(tab)); }

void SettingsWindow::fitToTab() {
    tabs_->updateGeometry();
    adjustSize();
}
