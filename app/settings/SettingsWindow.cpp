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
#include "app/widgets/WindowFit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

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

// Tabs as large as the shown page, as far as the screen has room for them: QTabWidget measures
// every page, so the window would keep the tallest tab's height. Each page lies in a scroll
// area of its own, which scrolls where the room is smaller than the page.
class ShownPageTabs : public QTabWidget {
public:
    using QTabWidget::QTabWidget;

    // The page shown in `tab`.
    static QWidget* pageIn(QWidget* tab) {
        auto* scroll = qobject_cast<QScrollArea*>(tab);
        return scroll ? scroll->widget() : tab;
    }

    void addPage(QWidget* page, const QIcon& icon, const QString& title) {
        auto* scroll = new QScrollArea;
        // The page is a stop of the keyboard's: it is named after its tab.
        scroll->setAccessibleName(title);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        // A page whose content changes size (the VFX tab showing a visual) resizes the window.
        page->installEventFilter(this);
        addTab(scroll, icon, title);
    }

    // Called when the shown page may want another size.
    std::function<void()> pageChanged;

    // The most the tabs may take (the window's room on its screen); empty: no limit.
    void setRoom(QSize room) { room_ = room; }

    QSize sizeHint() const override {
        const QWidget* page = pageIn(currentWidget());
        if (!page) return measured({});
        QSize wanted = page->sizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize());
        // A page whose text wraps is as high as it is at the width it gets, in the tab widget's
        // frame, as QTabWidget measures such a page.
        if (page->hasHeightForWidth()) {
            QStyleOptionTabWidgetFrame frame;
            initStyleOption(&frame);
            const int padding = style()->sizeFromContents(QStyle::CT_TabWidget, &frame, QSize(0, 0), this).height();
            const int height = page->heightForWidth(std::max(wanted.width(), tabBar()->sizeHint().width()));
            wanted.setHeight(std::clamp(height, page->minimumHeight(), page->maximumHeight()) + padding);
        }
        return measured(wanted);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == pageIn(currentWidget()) && pageChanged) {
            // A new size is there at once; a layout request is answered after this filter.
            if (event->type() == QEvent::Resize) pageChanged();
            if (event->type() == QEvent::LayoutRequest) QMetaObject::invokeMethod(this, pageChanged, Qt::QueuedConnection);
        }
        return QTabWidget::eventFilter(watched, event);
    }

private:
    QSize measured(QSize page) const {
        const QSize bar = tabBar()->sizeHint();
        QSize wanted{std::max(page.width(), bar.width()), bar.height() + page.height()};
        if (room_.isEmpty()) return wanted;
        // A page cut in one direction scrolls, and its scroll bar takes room in the other.
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        if (wanted.height() > room_.height()) wanted.rwidth() += scrollBar;
        if (wanted.width() > room_.width()) wanted.rheight() += scrollBar;
        return wanted.boundedTo(room_);
    }

    QSize room_;
};

// The window is a window to screen readers: Qt's interface for a plain widget makes it a pane.
QAccessibleInterface* settingsWindowAccessible(const QString&, QObject* object) {
    if (auto* window = qobject_cast<SettingsWindow*>(object)) return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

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
    static const bool accessible = (QAccessible::installFactory(settingsWindowAccessible), true);
    (void)accessible;
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(tr("Settings"));
    setPalette(DarkLook::palette());
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new ShownPageTabs(this);
    tabs->pageChanged = [this] { fitToTab(); };
    tabs_ = tabs;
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
        static_cast<ShownPageTabs*>(tabs_)->addPage(
            page, symbolIcon(QString::fromLatin1(info.symbol), palette().color(QPalette::WindowText), tabSymbolSize), tr(info.title));
    }
    tabs_->setCurrentIndex(int(SettingsTabs::fromRawValue(defaults_.string(tabKey))));
    fitToTab();
    // Its frame is known once it is on screen.
    WindowFit::whenFramed(*this, [this] { fitToTab(); });
    // Ctrl+Tab and Ctrl+Shift+Tab go to the next and the previous tab wherever the focus is: a
    // table or a picker of a tab would otherwise take the key for itself.
    for (const auto& keys : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                             std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1}}) {
        auto* shortcut = new QShortcut(keys.first, this);
        shortcut->setContext(Qt::WindowShortcut);
        const int step = keys.second;
        connect(shortcut, &QShortcut::activated, this, [this, step] {
            const int count = tabs_->count();
            if (count > 0) tabs_->setCurrentIndex((tabs_->currentIndex() + step + count) % count);
        });
    }
    // Escape and the desktop's keys for closing a window (Ctrl+W) close it wherever the focus is.
    for (const QKeySequence::StandardKey keys : {QKeySequence::Cancel, QKeySequence::Close}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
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

QWidget* SettingsWindow::page(SettingsTab tab) const { return ShownPageTabs::pageIn(tabs_->widget(int(tab))); }

void SettingsWindow::fitToTab() {
    static_cast<ShownPageTabs*>(tabs_)->setRoom(WindowFit::room(*this));
    // The user does not resize it: it is as large as its tab wants, or as its screen allows.
    setFixedSize(tabs_->sizeHint());
}

bool SettingsWindow::event(QEvent* event) {
    // Shown, the window is on a screen, which it may leave for another.
    if (event->type() == QEvent::Show && windowHandle()) {
        fitToTab();
        connect(windowHandle(), &QWindow::screenChanged, this, &SettingsWindow::fitToTab, Qt::UniqueConnection);
    }
    return QWidget::event(event);
}
