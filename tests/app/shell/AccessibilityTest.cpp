// Screen readers' questions to the shell's windows, each asked in a forked child with every
// call bounded, so that a question that hangs or crashes fails its case: the release notes and
// the file dialogs' name field at every offset and boundary; every object of the main window
// with a small set, of the settings window's tabs and of the import and export dialogs, asked
// what AT-SPI's bridge asks, up to and past every end; the notes' own characters; and a
// keyboard user's way out of the Shortcuts tab and of Settings; the names of every control the
// keyboard reaches (its label's, never its value), of every cell and of the menu items; Tab
// reaching every control a mouse user clicks.
#include "KeyEvents.h"
#include "ShellFixture.h"

#include "app/decks/DeckPanel.h"
#include "app/decks/MixerStrip.h"
#include "app/document/MixSettings.h"
#include "app/inspector/TempoControl.h"
#include "app/library/SetLibraryModel.h"
#include "app/settings/GeneralTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/ShortcutsPane.h"
#include "app/settings/UpdateDialog.h"
#include "app/shell/AppWindow.h"
#include "app/shell/FileExportPanel.h"
#include "app/shell/ImportPanel.h"
#include "app/shell/ModelLibrary.h"
#include "app/shell/SetCommands.h"
#include "app/shell/ToolbarIconButton.h"
#include "app/shell/WindowToolbar.h"
#include "app/timeline/TimelineCanvas.h"
#include "app/tracklist/TrackListView.h"
#include "app/tracklist/TrackTable.h"
#include "app/support/AccessibleCrawl.h"
#include "app/support/AccessibleNames.h"
#include "app/support/AccessibleTextTable.h"
#include "app/support/AppTestSupport.h"
#include "platform/Files.h"
#include "set/SetFile.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

#include <set>

namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

struct ShellAccessibility : ShellFixture {
    MixSettings mix{windowDefaults};

    ShellAccessibility() { QAccessible::setActive(true); }

    // The settings window with its General and Shortcuts tabs over the test's stores (the
    // Devices tab is asked beside a sound server, the others in their areas' suites).
    std::unique_ptr<SettingsWindow> settingsWindow() {
        SettingsWindow::Pages pages;
        pages.general = [this] {
            GeneralTab::Setup setup;
            setup.defaults = &windowDefaults;
            setup.mix = &mix;
            setup.languages = {QStringLiteral("de")};
            setup.relaunch = [] {};
            return new GeneralTab(setup);
        };
        pages.shortcuts = [this] { return new ShortcutsPane(shortcuts); };
        return std::make_unique<SettingsWindow>(windowDefaults, std::move(pages));
    }

    // Runs `look` on the file dialog `open` shows, once it shows, then closes the dialog.
    static void whileDialogShows(const std::function<void()>& open, const std::function<void(QFileDialog&)>& look) {
        bool looked = false;
        QTimer::singleShot(0, [&] {
            AppTest::processUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            look(*dialog);
            looked = true;
            dialog->reject();
        });
        open();
        EXPECT_TRUE(looked);
    }
};

// The text cases with no line of their own, as one field shows them.
std::vector<AppTest::TextCase> oneLineCases() {
    std::vector<AppTest::TextCase> cases;
    for (const AppTest::TextCase& c : AppTest::textCases())
        if (!c.text.contains(QLatin1Char('\n'))) cases.push_back(c);
    return cases;
}

// A case of text whose every code unit is a character of its own.
AppTest::TextCase plainCase(const char* name, const QString& text) {
    AppTest::TextCase c{name, text, {}};
    for (int offset = 0; offset <= text.size(); ++offset) c.characters.insert(offset);
    return c;
}

}  // namespace

TEST_F(ShellAccessibility, ReleaseNotesAnswerEveryOffsetAtEveryBoundary) {
    std::vector<AppTest::TextCase> cases = AppTest::textCases();
    // Notes as the feed has them: the view shows a list item with its bullet.
    std::vector<std::pair<std::string, const char*>> feeds = {{"<ul><li>Faster loading</li></ul>", "a list"},
                                                              {"- Fixed a crash", "a dash"}};
    for (const AppTest::TextCase& c : cases) feeds.emplace_back(c.text.toStdString(), c.name);
    for (const auto& feed : feeds) {
        const char* name = feed.second;
        UpdateFeed::Item item;
        item.version = "0.3.0";
        item.notes = feed.first;
        UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
        ASSERT_NE(dialog.notes(), nullptr);
        QAccessibleInterface* object = QAccessible::queryAccessibleInterface(dialog.notes());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->text(QAccessible::Name), "Release Notes");
        const QString shown = object->textInterface() ? object->textInterface()->text(0, -1) : QString();
        const auto known = std::find_if(cases.begin(), cases.end(), [&](const AppTest::TextCase& c) { return c.name == name; });
        const AppTest::TextCase c = known != cases.end() ? *known : plainCase(name, shown);
        EXPECT_EQ(joinedLines(AppTest::askEveryOffset(object, c)), "") << name;
    }
}

TEST_F(ShellAccessibility, TheFileDialogsNameFieldAnswersEveryOffsetAtEveryBoundary) {
    whileDialogShows([this] { FileExportPanel(windowDefaults).choose(SetExporter::Format::aac); },
                     [](QFileDialog& dialog) {
                         auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                         ASSERT_NE(field, nullptr);
                         QAccessibleInterface* object = QAccessible::queryAccessibleInterface(field);
                         for (const AppTest::TextCase& c : oneLineCases()) {
                             field->setText(c.text);
                             EXPECT_EQ(joinedLines(AppTest::askEveryOffset(object, c)), "") << c.name;
                         }
                     });
}

TEST_F(ShellAccessibility, EveryObjectOfTheMainWindowAndTheSettingsWindowAnswers) {
    SetDocument* loaded = open("Friday", 3);
    makeWindow(loaded);
    window->setShowsSetsSidebar(true);
    showActive();
    const std::unique_ptr<SettingsWindow> settings = settingsWindow();
    settings->show();
    std::vector<std::pair<QAccessibleInterface*, QString>> roots{{QAccessible::queryAccessibleInterface(window.get()), "main window"}};
    // Every tab, each shown in turn, as a screen reader finds them.
    for (int tab = 0; tab < settings->tabs()->count(); ++tab) {
        settings->tabs()->setCurrentIndex(tab);
        roots.emplace_back(QAccessible::queryAccessibleInterface(settings->tabs()->widget(tab)),
                           QStringLiteral("settings tab %1").arg(settings->tabs()->tabText(tab)));
    }
    roots.emplace_back(QAccessible::queryAccessibleInterface(settings.get()), "settings window");
    const AppTest::BoundedRun run = AppTest::crawlBounded(roots);
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(joinedLines(run.failures), "");

    // The track table's columns are named by their titles, also those the header leaves blank.
    std::set<std::string> columns;
    for (const std::string& line : run.reports)
        if (line.rfind(QString::number(int(QAccessible::ColumnHeader), 16).toStdString() + "\t", 0) == 0)
            columns.insert(line.substr(line.find('\t') + 1, line.find('\t', line.find('\t') + 1) - line.find('\t') - 1));
    for (const char* title : {"#", "Playing", "Key", "Energy", "Title", "Artist", "Genre", "BPM", "Time", "Rating", "Status"})
        EXPECT_TRUE(columns.contains(title)) << title;
}

TEST_F(ShellAccessibility, EveryObjectOfTheImportAndExportDialogsAnswers) {
    const auto crawlDialog = [](QFileDialog& dialog) {
        const AppTest::BoundedRun run = AppTest::crawlBounded({{QAccessible::queryAccessibleInterface(&dialog), "dialog"}});
        EXPECT_EQ(run.fault, "");
        EXPECT_EQ(joinedLines(run.failures), "");
        EXPECT_GT(run.reports.size(), 20u);
    };
    whileDialogShows([this] { ImportPanel::choose(windowDefaults); }, crawlDialog);
    whileDialogShows([this] { FileExportPanel(windowDefaults).choose(SetExporter::Format::wav); }, crawlDialog);
    whileDialogShows([this] { FileExportPanel(windowDefaults).choosePlaylist(); }, crawlDialog);
}

// In the Shortcuts tab every key is offered to the recorder, but Tab and Shift+Tab move the
// focus and Ctrl+Tab and Ctrl+Shift+Tab change the tab, also from the bindings' table.
TEST_F(ShellAccessibility, TheShortcutsTabLetsTheKeyboardLeave) {
    const std::unique_ptr<SettingsWindow> settings = settingsWindow();
    settings->setTab(SettingsTab::shortcuts);
    settings->show();
    QApplication::setActiveWindow(settings.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings.get()));
    auto* pane = static_cast<ShortcutsPane*>(settings->page(SettingsTab::shortcuts));
    const std::vector<ShortcutBinding> before = shortcuts.bindings();

    pane->table()->setFocus();
    std::set<QWidget*> reached;
    for (int step = 0; step < 40 && !reached.contains(pane->restoreButton()); ++step) {
        press(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_TRUE(reached.contains(pane->restoreButton())) << "Tab leaves the table and its pickers";
    press(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), pane->restoreButton()) << "Shift+Tab goes back";
    EXPECT_EQ(shortcuts.bindings(), before) << "no key that moves the focus is recorded";

    pane->table()->setFocus();
    press(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(settings->tab(), SettingsTab::midi);
    settings->setTab(SettingsTab::shortcuts);
    pane->table()->setFocus();
    press(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(settings->tab(), SettingsTab::devices);
    EXPECT_EQ(shortcuts.bindings(), before);

    // Other keys are still recorded.
    settings->setTab(SettingsTab::shortcuts);
    pane->table()->setFocus();
    press(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcuts.bindings().size(), before.size() + 1);
}

// A no-break space of the notes reaches screen readers and copies as itself, not as a space.
TEST_F(ShellAccessibility, ReleaseNotesKeepTheirNoBreakSpaces) {
    UpdateFeed::Item item;
    item.version = "0.3.0";
    item.notes = "<p>Fixed&nbsp;a crash</p><p>Faster</p>";
    UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
    ASSERT_NE(dialog.notes(), nullptr);
    const QString expected = QStringLiteral("Fixed\u00A0a crash\nFaster");
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(dialog.notes());
    EXPECT_EQ(object->textInterface()->text(0, -1), expected);
    int start = 0, end = 0;
    EXPECT_EQ(object->textInterface()->textAtOffset(0, QAccessible::WordBoundary, &start, &end), QStringLiteral("Fixed"));
    dialog.notes()->selectAll();
    dialog.notes()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

// Every control a keyboard user reaches, enabled or not, tells a screen reader what it is, by
// the label beside it and never by what it shows, and no cell of a table is blank: in the main
// window with its menus, decks, sets sidebar and a set of tracks, in the General and Shortcuts
// tabs of Settings (the others in their areas' suites) and in the import and export panels.
TEST_F(ShellAccessibility, EveryControlIsNamedByItsLabelAndNoCellIsBlank) {
    const std::filesystem::path folder = home.path() / "Music" / "Ravelmint";
    std::filesystem::create_directories(folder);
    SetFile friday;
    for (int index = 0; index < 3; ++index) friday.entries.push_back(entry(FileUrl::fromPath("/music/friday" + std::to_string(index) + ".wav")));
    Files::writeAtomically(folder / "Friday.rvm", friday.encoded());
    SetLibraryModel::Setup librarySetup;
    librarySetup.folder = FileUrl::fromPath(folder.string(), true);
    librarySetup.defaults = &windowDefaults;
    librarySetup.documentSetup = [this] {
        SetDocument::Setup made = setup();
        made.engineLink = [] { return std::shared_ptr<EngineLink>(); };
        return made;
    };
    librarySetup.confirmStop = [](const QString&, const QString&) { return true; };
    librarySetup.showOpenFailure = [](const QString&) {};
    SetLibraryModel model(librarySetup);
    ModelLibrary library(model);
    const std::unique_ptr<MainWindow> main = makeAppWindow(library);
    library.attach(*main);
    new SetCommands(*main, shortcuts, nullptr, {});
    main->setShowsSetsSidebar(true);
    main->show();
    ASSERT_TRUE(AppTest::processUntil([&] { return main->document() != nullptr && main->document()->tracks().size() == 3; }));

    // Tracks without tags or analysis leave most of their cells empty.
    ASSERT_TRUE(AppTest::processUntil([&] { return main->trackListView()->table()->isVisibleTo(main.get()); }))
        << "the set's tracks are shown";
    std::vector<std::string> misnamed = AppTest::misnamedControls(main.get());
    std::vector<std::string> blank = AppTest::blankCells(main.get());
    const std::unique_ptr<SettingsWindow> settings = settingsWindow();
    settings->show();
    for (int tab = 0; tab < settings->tabs()->count(); ++tab) {
        settings->tabs()->setCurrentIndex(tab);
        const std::string title = settings->tabs()->tabText(tab).toStdString() + ": ";
        for (const std::string& control : AppTest::misnamedControls(settings.get())) misnamed.push_back(title + control);
        for (const std::string& cell : AppTest::blankCells(settings.get())) blank.push_back(title + cell);
    }
    const auto askPanel = [&](const char* panel) {
        return [&, panel](QFileDialog& dialog) {
            for (const std::string& control : AppTest::misnamedControls(&dialog)) misnamed.push_back(panel + (": " + control));
        };
    };
    whileDialogShows([this] { ImportPanel::choose(windowDefaults); }, askPanel("import"));
    whileDialogShows([this] { FileExportPanel(windowDefaults).choose(SetExporter::Format::wav); }, askPanel("export"));
    whileDialogShows([this] { FileExportPanel(windowDefaults).choosePlaylist(); }, askPanel("playlist export"));
    EXPECT_EQ(joinedLines(misnamed), "");
    EXPECT_EQ(joinedLines(blank), "");
}

// Menu items are named by their titles alone; the key an item shows is told as its shortcut
// (the AT-SPI bridge gives it as the item's key binding).
TEST_F(ShellAccessibility, MenuItemsAreNamedByTheirTitlesAndTellTheirKeysAsShortcuts) {
    makeWindow(open("a"));
    auto* commands = new SetCommands(*window, shortcuts, nullptr, {});
    int items = 0;
    for (QAction* menuAction : commands->menuBar()->actions()) {
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(menuAction->menu());
        ASSERT_NE(menu, nullptr);
        for (int index = 0; index < menu->childCount(); ++index) {
            QAccessibleInterface* item = menu->child(index);
            if (item->role() == QAccessible::Separator) continue;
            EXPECT_FALSE(item->text(QAccessible::Name).contains(QLatin1Char('\t'))) << item->text(QAccessible::Name).toStdString();
            ++items;
        }
    }
    EXPECT_GT(items, 30);
    struct Case {
        const char* title;
        const char* key;
    };
    for (const Case& c : {Case{"Play", "Space"}, Case{"Next Track", "Alt+Right"}, Case{"Back to Start", "Ctrl+Left"}, Case{"Save", "Ctrl+S"}}) {
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(commands->action(c.title));
        ASSERT_NE(item, nullptr) << c.title;
        EXPECT_EQ(item->text(QAccessible::Name), c.title);
        EXPECT_EQ(item->text(QAccessible::Accelerator), c.key) << c.title;
    }
}

// Settings closes with Escape and with Ctrl+W wherever the focus is, also in the Shortcuts tab,
// which records the keys pressed there but these.
TEST_F(ShellAccessibility, SettingsClosesWithEscapeAndCtrlW) {
    const std::unique_ptr<SettingsWindow> settings = settingsWindow();
    const std::vector<ShortcutBinding> before = shortcuts.bindings();
    for (const SettingsTab tab : {SettingsTab::general, SettingsTab::shortcuts}) {
        for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
            settings->setTab(tab);
            settings->show();
            QApplication::setActiveWindow(settings.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(settings.get()));
            if (tab == SettingsTab::shortcuts) static_cast<ShortcutsPane*>(settings->page(tab))->table()->setFocus();
            QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : settings.get();
            press(focus, key.key(), key.keyboardModifiers());
            EXPECT_FALSE(settings->isVisible()) << int(tab) << " " << key.toCombined();
        }
    }
    EXPECT_EQ(shortcuts.bindings(), before) << "neither key is recorded";
}

// Tab reaches every control of the main window a mouse user clicks, among them the toolbar's
// Fit and the tempo's steps, which have no key or menu item of their own (Auto too, when it is
// enabled: the inspector suite); Space presses the control the focus is on, not the transport.
TEST_F(ShellAccessibility, TabReachesTheControlsAndSpacePressesTheFocusedOne) {
    SetDocument* loaded = open("a", 3);
    makeWindow(loaded);
    showActive();
    const std::shared_ptr<ScriptedPlayer> player = scriptedPlayer(*loaded);
    TempoControl& tempo = static_cast<MixerStrip*>(static_cast<DeckPanel*>(window->decks())->mixer())->tempoControl();
    QAbstractButton* fit = window->toolbar()->fitButton();
    const std::vector<QAbstractButton*> controls = {fit, &tempo.minusButton(), &tempo.plusButton()};

    window->timeline()->setFocus();
    std::set<QWidget*> reached;
    for (int step = 0; step < 200; ++step) {
        press(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    for (QAbstractButton* control : controls)
        EXPECT_TRUE(reached.contains(control)) << control->accessibleName().toStdString() << " is reached by Tab";
    EXPECT_TRUE(AppTest::misnamedControls(window.get()).empty());

    const int fits = window->fitRequest();
    fit->setFocus();
    QTest::keyClick(fit, Qt::Key_Space);
    EXPECT_EQ(window->fitRequest(), fits + 1);
    tempo.minusButton().setFocus();
    const double shown = loaded->layout().bpm;
    QTest::keyClick(&tempo.minusButton(), Qt::Key_Space);
    EXPECT_EQ(loaded->tempo(), shown - TempoControl::step);
    EXPECT_EQ(player->count<PlayerCommand::Play>(), 0) << "Space on a focused control does not play";
    // A click leaves the keyboard where it was.
    window->timeline()->setFocus();
    QTest::mouseClick(&tempo.plusButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), window->timeline());
    EXPECT_EQ(loaded->tempo(), shown);
}
