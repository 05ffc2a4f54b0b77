/*
 * Checks the settings window, its General and Shortcuts pages and the restart that a change of
 * language offers. The stores and pages share the fixture's `defaults`, so a choice made in a page
 * can be read back from the store, and a window made later opens on the stored tab. Windows get
 * functions that make their pages, and the relaunch in `general` is a counter, so no test restarts
 * the program. The test of the waiter is the one that uses a real child process and a second
 * thread.
 */
#include "KeyEvents.h"

#include "app/document/MixSettings.h"
#include "app/settings/GeneralTab.h"
#include "app/settings/Restart.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/ShortcutsPane.h"
#include "app/shortcuts/ShortcutSettings.h"
#include "app/support/AppTestSupport.h"
#include "app/support/ComboItems.h"
#include "app/support/Screenshot.h"
#include "app/telemetry/TelemetryFixture.h"
#include "platform/Processes.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

// `mix` and `shortcuts` are built from `*defaults` as the struct is constructed, so the base has
// to have made it in its constructor; SetUp would be too late.
struct SettingsTest : TelemetryFixture {
    MixSettings mix{*defaults};
    ShortcutSettings shortcuts{*defaults};
    int relaunches = 0;

    // Without arguments there are no languages to choose from and the launch counts as started
    // with System. The setup points into this fixture, so a tab made from it must not outlive the
    // test.
    GeneralTab::Setup general(QStringList languages = {}, std::optional<QString> launch = std::nullopt) {
        GeneralTab::Setup setup;
        setup.defaults = defaults.get();
        setup.mix = &mix;
        setup.languages = std::move(languages);
        setup.launchLanguage = std::move(launch);
        setup.relaunch = [this] { ++relaunches; };
        return setup;
    }

    // General and Shortcuts over the test's stores; Devices a plain page.
    SettingsWindow::Pages pages() {
        // Holds functions, not widgets, so each window that asks gets pages of its own. The other
        // tabs are given no function here.
        SettingsWindow::Pages made;
        made.general = [this] { return new GeneralTab(general({"de", "fr"})); };
        made.devices = [] { return new QWidget; };
        made.shortcuts = [this] { return new ShortcutsPane(shortcuts); };
        return made;
    }

};

}  // namespace

TEST_F(SettingsTest, TheChosenTabIsStoredAndComesBack) {
    struct Case {
        std::optional<QString> stored;
        SettingsTab opens;
    };
    for (const Case& c : {Case{std::nullopt, SettingsTab::general}, Case{"devices", SettingsTab::devices},
                          Case{"bogus", SettingsTab::general}, Case{"visuals", SettingsTab::visuals}}) {
        // No value removes the key instead of storing an empty one, so a missing value and an
        // unknown one such as "bogus" are tried separately; both open General.
        if (c.stored)
            defaults->set("settingsTab", *c.stored);
        else
            defaults->remove("settingsTab");
        SettingsWindow window(*defaults, pages());
        EXPECT_EQ(window.tab(), c.opens) << c.stored.value_or("none").toStdString();
    }

    {
        SettingsWindow window(*defaults, pages());
        // The pages are in the order of SettingsTab, so index 1 is Devices.
        window.tabs()->setCurrentIndex(1);
        EXPECT_EQ(defaults->string("settingsTab"), "devices");
    }
    // A relaunch reads the same user defaults anew.
    UserDefaults relaunched(QStringLiteral("app.test.Telemetry"));
    SettingsWindow reopened(relaunched, pages());
    EXPECT_EQ(reopened.tab(), SettingsTab::devices);
    QStringList titles;
    for (int index = 0; index < reopened.tabs()->count(); ++index) titles.append(reopened.tabs()->tabText(index));
    EXPECT_EQ(titles, QStringList({"General", "Devices", "Shortcuts", "MIDI", "Remote", "VFX"}));
    QStringList symbols;
    for (int index = 0; index < reopened.tabs()->count(); ++index) {
        // The cast relies on the tabs standing in the order of the enum's values; moving one
        // without the other would pair titles with the wrong symbols.
        symbols.append(SettingsTabs::symbol(SettingsTab(index)));
        // The tab shows its symbol: some pixel of the icon is drawn.
        const QImage icon = reopened.tabs()->tabIcon(index).pixmap(SettingsWindow::tabSymbolSize).toImage();
        // The search stops at the first pixel that is not fully transparent. A missing icon gives
        // an image of no height, the loops never run, and the check fails as it should.
        bool drawn = false;
        for (int y = 0; y < icon.height() && !drawn; ++y)
            for (int x = 0; x < icon.width() && !drawn; ++x) drawn = qAlpha(icon.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << symbols.last().toStdString();
    }
    EXPECT_EQ(symbols, QStringList({"gearshape", "hifispeaker", "command", "pianokeys", "iphone.radiowaves.left.and.right", "sparkles"}));
    EXPECT_EQ(reopened.page(SettingsTab::general)->width(), SettingsWindow::tabWidth);
}

TEST_F(SettingsTest, TheOpenerMakesOrRaisesTheWindowOnTheAskedTab) {
    defaults->set("settingsTab", QStringLiteral("general"));
    // Becomes null by itself when the window is deleted, which is how the opener knows that it has
    // to make a new one.
    QPointer<SettingsWindow> window;
    int made = 0;
    const auto make = [&] {
        ++made;
        return new SettingsWindow(*defaults, pages());
    };

    SettingsWindow* shown = SettingsWindow::present(window, *defaults, make);
    ASSERT_EQ(shown, window.data());
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->tab(), SettingsTab::general) << "the menu opens the stored tab";

    // Another window in front: the visuals panel's button asks for the VFX tab.
    QWidget other;
    other.show();
    other.activateWindow();
    // Waits until the other window really is in front; otherwise the later wait could succeed
    // without the settings window having been raised.
    ASSERT_TRUE(AppTest::processUntil([&] { return QApplication::activeWindow() == &other; }));
    EXPECT_EQ(SettingsWindow::present(window, *defaults, make, SettingsTab::visuals), shown);
    EXPECT_EQ(made, 1) << "the open window is raised, not made again";
    EXPECT_EQ(defaults->string("settingsTab"), "visuals");
    EXPECT_EQ(window->tabs()->tabText(window->tabs()->currentIndex()), "VFX");
    EXPECT_TRUE(AppTest::processUntil([&] { return QApplication::activeWindow() == window.data(); })) << "brought to the front";

    delete window.data();
    // The stored tab and the asked one differ, so the check below shows which of them wins.
    defaults->set("settingsTab", QStringLiteral("devices"));
    SettingsWindow::present(window, *defaults, make, SettingsTab::visuals);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(window->tab(), SettingsTab::visuals) << "a new window opens on the asked tab";
    // The QPointer owns nothing, so the test deletes the window itself, while the stores its pages
    // use still exist.
    delete window.data();
}

TEST_F(SettingsTest, ChoosingAnotherLanguageOffersARestart) {
    struct Case {
        const char* name;
        std::optional<QString> launch;
    };
    for (const Case& c : {Case{"started with System", std::nullopt}, Case{"started in French", "fr"}}) {
        SCOPED_TRACE(c.name);
        // The stored language is made equal to the launch language, so the tab starts with nothing
        // to restart for.
        if (c.launch)
            defaults->set("language", *c.launch);
        else
            defaults->remove("language");
        GeneralTab tab(general({"de", "fr", "xx-unknown"}, c.launch));
        // A child of a hidden widget is never visible, so the button's checks need the tab shown.
        tab.show();
        // A language code without a known name is listed as the code itself.
        EXPECT_EQ(comboItems(tab.languagePicker()), QStringList({"System", "—", "Deutsch", "Français", "xx-unknown"}));
        EXPECT_EQ(tab.language(), c.launch);
        EXPECT_FALSE(tab.restartButton()->isVisible());

        tab.setLanguage("de");
        EXPECT_TRUE(tab.restartButton()->isVisible());
        EXPECT_EQ(defaults->string("language"), "de");
        EXPECT_FALSE(defaults->contains("AppleLanguages"));

        tab.setLanguage(std::nullopt);
        EXPECT_FALSE(defaults->contains("language"));
        // Back to System removes the stored choice. Started with System, nothing differs any more
        // and the button goes; started in French, System is still a change and the button stays.
        EXPECT_EQ(tab.restartButton()->isVisible(), c.launch.has_value());

        tab.setLanguage(c.launch);
        EXPECT_FALSE(tab.restartButton()->isVisible());
        // Chosen again so that the button is there to click: one click in each of the two cases
        // makes the 2 relaunches counted below.
        tab.setLanguage("de");
        tab.restartButton()->click();
    }
    EXPECT_EQ(relaunches, 2);
}

TEST_F(SettingsTest, SectionsShowWhatTheInstallationOffers) {
    GeneralTab plain(general());
    EXPECT_EQ(plain.usageSwitch(), nullptr) << "no telemetry keys, no statistics section";
    EXPECT_EQ(plain.updatesSwitch(), nullptr);
    EXPECT_EQ(comboItems(plain.languagePicker()), QStringList({"System", "—"}));

    // Declared before the tab that points to it, so it is destroyed after that tab.
    Telemetry telemetry(setup());
    GeneralTab::Setup withTelemetry = general();
    withTelemetry.telemetry = &telemetry;
    GeneralTab tab(withTelemetry);
    ASSERT_NE(tab.usageSwitch(), nullptr);
    EXPECT_TRUE(tab.usageSwitch()->isChecked());
    tab.usageSwitch()->setChecked(false);
    EXPECT_FALSE(telemetry.isEnabled());

    tab.midsSwitch()->setChecked(true);
    tab.highsSwitch()->setChecked(true);
    // Read from the fixture's own object, which the tab was given by pointer, so the switches are
    // seen to write through.
    EXPECT_TRUE(mix.swapsMids());
    EXPECT_TRUE(mix.swapsHighs());
    EXPECT_EQ(tab.midsSwitch()->toolTip(), "A swapped band plays from one track at a time. The lows always swap.");
}

TEST_F(SettingsTest, RestartStartsTheWaiterBeforeQuitting) {
    // Both functions write to one log, so it shows their order as well as their calls.
    std::vector<std::string> log;
    Restart::Setup setup;
    setup.program = "/opt/ravelmint/bin/Ravelmint";
    setup.pid = 4242;
    setup.launch = [&](const std::string& program, const std::vector<std::string>& arguments) {
        log.push_back("launch " + program);
        for (const std::string& argument : arguments) log.push_back(argument);
    };
    setup.quit = [&] { log.push_back("quit"); };
    Restart::relaunch(setup);
    // The program's path comes twice: once as what to launch and once as the first of its
    // arguments.
    EXPECT_EQ(log, (std::vector<std::string>{"launch /opt/ravelmint/bin/Ravelmint", "/opt/ravelmint/bin/Ravelmint",
                                             "--restart-after=4242", "quit"}));

    // A waiter that cannot start is dropped; the application still quits.
    log.clear();
    setup.launch = [](const std::string&, const std::vector<std::string>&) {
        // The exception must not leave `relaunch`, or the quit after it would be skipped.
        throw std::system_error(ENOENT, std::generic_category());
    };
    Restart::relaunch(setup);
    EXPECT_EQ(log, std::vector<std::string>{"quit"});

    struct Case {
        std::vector<std::string> arguments;
        std::optional<pid_t> awaited;
    };
    // The whole text after the equals sign has to be a number: 17 is taken, while nothing, "12x"
    // and "-3" give no process to wait for.
    for (const Case& c : {Case{{"Ravelmint", "--restart-after=17"}, 17}, Case{{"Ravelmint", "set.rvm"}, std::nullopt},
                          Case{{"Ravelmint", "--restart-after="}, std::nullopt},
                          Case{{"Ravelmint", "--restart-after=12x"}, std::nullopt},
                          Case{{"Ravelmint", "--restart-after=-3"}, std::nullopt}})
        EXPECT_EQ(Restart::awaitedProcess(c.arguments), c.awaited) << c.arguments.back();
}

TEST_F(SettingsTest, TheWaiterStartsOnlyOnceTheOldProcessHasEnded) {
    // The old process runs until the test ends it; the waiter returns only after that.
    const std::shared_ptr<Processes::Process> launched = Processes::launchDetached("/bin/sleep", {"sleep", "60"});
    const pid_t old = launched->id();
    // If the process were gone already, the waiter would return at once and the test would prove
    // nothing.
    ASSERT_FALSE(Processes::isGone(old));
    std::atomic<bool> ended = false;
    std::thread ending([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set before the process is ended. The other way round, the waiter could return and the
        // flag be read while it was still false.
        ended = true;
        launched->end(5);
    });
    Restart::waitUntilGone(old);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(Processes::isGone(old));
    // The thread uses locals of this test by reference, and destroying a thread that was not
    // joined would end the program. The checks above are EXPECTs, so a failed one still gets here.
    ending.join();
}

TEST_F(SettingsTest, ShortcutsRecordKeysPressedInTheirWindow) {
    // The defaults are cleared, so the empty label shows and the first recorded key is binding 0.
    shortcuts.setBindings({});
    SettingsWindow window(*defaults, pages());
    window.setTab(SettingsTab::shortcuts);
    window.show();
    auto* pane = static_cast<ShortcutsPane*>(window.page(SettingsTab::shortcuts));
    EXPECT_TRUE(pane->emptyLabel()->isVisible());
    EXPECT_EQ(pane->emptyLabel()->text(), "Press a Shortcut");
    EXPECT_FALSE(pane->removeButton()->isEnabled());

    press(pane->table(), Qt::Key_K, Qt::MetaModifier);
    ASSERT_EQ(shortcuts.bindings().size(), 1u);
    EXPECT_EQ(pane->table()->item(0, 0)->text(), "Meta+K");
    EXPECT_EQ(static_cast<QComboBox*>(pane->table()->cellWidget(0, 1))->currentText(), "None");
    EXPECT_FALSE(shortcuts.bindings()[0].action.has_value());
    EXPECT_EQ(pane->selection(), std::unordered_set<Shortcut>{*Shortcut::from(Qt::Key_K, Qt::MetaModifier)});
    EXPECT_FALSE(pane->emptyLabel()->isVisible());
    EXPECT_TRUE(pane->removeButton()->isEnabled());

    // A new key goes to the top; a bound key only selects its row; repeats pass.
    press(pane->table(), Qt::Key_J);
    press(pane->table(), Qt::Key_K, Qt::MetaModifier);
    // The last argument marks the press as a repeat, so L is not recorded and the count stays at
    // 2.
    press(pane->table(), Qt::Key_L, Qt::NoModifier, true);
    ASSERT_EQ(shortcuts.bindings().size(), 2u);
    EXPECT_EQ(pane->table()->item(0, 0)->text(), "J");
    // K was pressed last, so it is selected although J was the last key added.
    EXPECT_EQ(pane->selection(), std::unordered_set<Shortcut>{*Shortcut::from(Qt::Key_K, Qt::MetaModifier)});

    // The window's own key is refused and goes on.
    KeySink* sink = KeySink::focused(pane);
    press(sink, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(pane->taken(), "Ctrl+= is used by the window.");
    // The refused key reaches the widget with the focus, where an accepted one would have been
    // taken by the pane.
    EXPECT_EQ(sink->keys, std::vector<int>{Qt::Key_Equal});
    EXPECT_EQ(shortcuts.bindings().size(), 2u);
    // J is bound already, so this adds nothing, but it counts as accepted and clears the message.
    press(sink, Qt::Key_J);
    EXPECT_EQ(pane->taken(), "") << "the message stays until the next accepted key";

    // Choosing an action in a row's picker.
    auto* picker = static_cast<QComboBox*>(pane->table()->cellWidget(1, 1));
    picker->setCurrentIndex(picker->findText("Next Track"));
    // QComboBox sends `activated` when a user chooses, not when code sets the index, so the signal
    // is sent by hand.
    emit picker->activated(picker->currentIndex());
    EXPECT_EQ(shortcuts.bindings()[1].action, ShortcutAction::nextTrack);

    // Another tab: keys are no longer recorded.
    window.setTab(SettingsTab::general);
    press(window.page(SettingsTab::general), Qt::Key_Q);
    EXPECT_EQ(shortcuts.bindings().size(), 2u);
}

TEST_F(SettingsTest, RemoveAndRestoreDefaults) {
    ShortcutsPane pane(shortcuts);
    pane.show();
    ASSERT_EQ(shortcuts.bindings().size(), 12u);
    const std::vector<ShortcutBinding> defaultsList = ShortcutSettings::defaults();
    // Lets each `selectRow` add its row to the selection instead of replacing the one before.
    pane.table()->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const int row : {1, 4, 7}) pane.table()->selectRow(row);
    EXPECT_EQ(pane.selection().size(), 3u);
    pane.removeButton()->click();
    ASSERT_EQ(shortcuts.bindings().size(), 9u);
    std::vector<ShortcutBinding> expected = defaultsList;
    // Erased from the highest row down: taking out row 1 first would move row 4 to 3 and row 7 to
    // 6.
    for (const int row : {7, 4, 1}) expected.erase(expected.begin() + row);
    EXPECT_EQ(shortcuts.bindings(), expected);
    EXPECT_FALSE(pane.removeButton()->isEnabled());

    // One key too many and three too few, so restoring has to drop as well as add.
    pane.record(*Shortcut::from(Qt::Key_K, Qt::MetaModifier));
    pane.restoreButton()->click();
    EXPECT_EQ(shortcuts.bindings(), defaultsList) << "exactly the twelve, in their order";
    EXPECT_TRUE(pane.selection().empty());
}

TEST_F(SettingsTest, Screenshots) {
    for (const auto& [tab, reference] : {std::pair{SettingsTab::general, "settings-general"},
                                         std::pair{SettingsTab::shortcuts, "settings-shortcuts"}}) {
        // The window reads its tab from the store when it is made, so the tab is stored first.
        defaults->set("settingsTab", SettingsTabs::rawValue(tab));
        SettingsWindow window(*defaults, pages());
        window.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(AppTest::matchesReference(window.grab().toImage(), QString::fromLatin1(reference)));
    }
}
