/*
 * Drives a window's menu bar through its items and checks their enabled state, their shown keys
 * and what triggering them does to the set. A test makes a window with the fixture, then calls
 * `install`, which builds the commands over that window and the fixture's shortcuts; the helpers
 * that read items need that call first. Items are looked up by the title they show at that moment,
 * so a retitled item has to be asked for under its new title. Several tests change the document
 * after `install`, so that they see the menus follow a change and not just their first state.
 */
#include "KeyEvents.h"
#include "ShellFixture.h"

#include "app/widgets/DarkLook.h"
#include "app/shell/SetCommands.h"
#include "app/support/Screenshot.h"
#include "app/timeline/TimelineCanvas.h"

#include <QMenu>
#include <QMenuBar>

namespace {

// The items of the menus that work on sets, as their titles read without a set.
const QStringList setItems = {
    "New Set", "Open Set…", "Import Tracks…", "Search Tracks…", "Save", "Export Mix as WAV…", "Export Mix as AAC…",
    "Export Playlist…", "By Set Curve", "By Energy, Rising", "By Energy, Falling", "By Key", "By BPM", "Zoom In",
    "Zoom Out", "Reset Zoom", "Play", "Back to Start", "Forward a Phrase", "Back a Phrase", "Forward a Bar", "Back a Bar",
    "Next Track", "Previous Track", "Monitor Mode", "Preview Track", "Preview Transition"};

// Being a member of the derived struct, `commands` is destroyed before the members of
// ShellFixture, so it goes before the shortcuts it was built over.
struct SetCommandsTest : ShellFixture {
    std::unique_ptr<SetCommands> commands;
    int searches = 0;
    int checks = 0;
    std::vector<std::vector<FileUrl>> imports;

    // The search hook is always replaced by the counter, so a `searchTracks` passed in by a test
    // is lost. A hook the caller leaves out stays empty, which for updates means that the menu has
    // no such item.
    SetCommands& install(MainWindow& window, SetCommands::Hooks hooks = {}) {
        hooks.searchTracks = [this] { ++searches; };
        commands = std::make_unique<SetCommands>(window, shortcuts, nullptr, std::move(hooks));
        return *commands;
    }

    // A missing item fails the test here and then counts as disabled, so a test that expects false
    // cannot pass on a misspelt title.
    bool enabled(const QString& title) const {
        // Undo and Redo are found by their object names, "undo" and "redo", and the other items by
        // title.
        QAction* item = title == "Undo" || title == "Redo" ? commands->menuBar()->findChild<QAction*>(title.toLower())
                                                            : commands->action(title);
        EXPECT_NE(item, nullptr) << title.toStdString();
        return item != nullptr && item->isEnabled();
    }

    // The key an item shows beside its title.
    QKeySequence shownKey(const QString& title) const {
        QAction* item = commands->action(title);
        EXPECT_NE(item, nullptr) << title.toStdString();
        // The empty key stands both for a missing item and for an item without a key; the
        // expectation above tells the two apart.
        return item == nullptr ? QKeySequence() : item->shortcut();
    }

    // Tempos falling along the set, so ordering by tempo changes it.
    static void setFallingTempos(SetDocument& document) {
        std::vector<Track> tracks = document.tracks();
        double bpm = 130;
        // The decrement takes effect after the assignment: three tracks get 130, 129 and 128.
        for (Track& track : tracks) track.tags.bpm = bpm--;
        document.setTracks(std::move(tracks));
    }

    // Gives every track the same status, and hands the list back as a whole because `tracks` is a
    // copy.
    static void setStatus(SetDocument& document, Track::Status::Kind kind) {
        std::vector<Track> tracks = document.tracks();
        for (Track& track : tracks) track.status = {kind, {}};
        document.setTracks(std::move(tracks));
    }
};

}  // namespace

TEST_F(SetCommandsTest, WithoutASetOnlyTheLibraryItemsAreEnabled) {
    SetCommands& menus = install(makeWindow(nullptr));
    for (const QString& title : setItems) {
        const bool expected = title == "New Set" || title == "Open Set…" || title == "Search Tracks…";
        EXPECT_EQ(enabled(title), expected) << title.toStdString();
    }
    EXPECT_FALSE(menus.action("Monitor Mode")->isChecked());
    EXPECT_FALSE(enabled("Paste"));
    EXPECT_FALSE(enabled("Undo"));
    EXPECT_TRUE(enabled("Settings…"));
    EXPECT_TRUE(enabled("Quit"));
    EXPECT_EQ(menus.action("Check for Updates…"), nullptr) << "no update feed, no item";

    // A key pressed anyway does nothing.
    menus.perform(ShortcutAction::playPause);
    // Called directly, these go past the disabled items, so each has to cope with a missing set by
    // itself.
    menus.order(SetOrder::Criterion::bpm);
    menus.resetZoom();
    // This is one of the three items enabled without a set; triggering a disabled QAction would
    // not reach the hook.
    menus.action("Search Tracks…")->trigger();
    EXPECT_EQ(searches, 1);
}

TEST_F(SetCommandsTest, ItemsFollowTheLoadedSet) {
    SetDocument* loaded = open("a", 2);
    MainWindow& window = makeWindow(nullptr);
    // Installed before the set is loaded, so the items below can be enabled only by the change of
    // document.
    install(window);
    EXPECT_FALSE(enabled("Save"));
    window.setDocument(loaded);
    for (const char* title : {"Import Tracks…", "Save", "Zoom In", "Play", "Next Track", "By BPM", "Export Playlist…"})
        EXPECT_TRUE(enabled(title)) << title;
    // Without a monitor output the monitor's items stay off, even with a set.
    for (const char* title : {"Monitor Mode", "Preview Track", "Preview Transition"}) EXPECT_FALSE(enabled(title)) << title;
}

TEST_F(SetCommandsTest, ExportsNeedTracksNothingPendingAndNoExport) {
    SetDocument* loaded = open("a", 1);
    install(makeWindow(loaded));
    setStatus(*loaded, Track::Status::Kind::ready);
    EXPECT_TRUE(enabled("Export Mix as WAV…"));
    EXPECT_TRUE(enabled("Export Mix as AAC…"));
    EXPECT_TRUE(enabled("Export Playlist…")) << "one track is enough for a playlist";

    // A track still being read or analyzed holds back the mix but not the playlist.
    for (const Track::Status::Kind pending : {Track::Status::Kind::reading, Track::Status::Kind::analyzing}) {
        setStatus(*loaded, pending);
        EXPECT_FALSE(enabled("Export Mix as WAV…"));
        EXPECT_TRUE(enabled("Export Playlist…"));
    }

    loaded->setTracks({});
    EXPECT_FALSE(enabled("Export Mix as WAV…"));
    EXPECT_FALSE(enabled("Export Playlist…"));
}

TEST_F(SetCommandsTest, ThePlayItemFollowsTheTransport) {
    SetDocument* loaded = open("a", 2);
    install(makeWindow(loaded));
    EXPECT_EQ(commands->action("Play")->text(), "Play");
    const std::shared_ptr<ScriptedPlayer> player = scriptedPlayer(*loaded);
    player->playing = true;
    // The flag is changed on the player, behind the document's back, so the document is told to
    // look again before the item is read.
    loaded->refreshTransport();
    EXPECT_NE(commands->action("Pause"), nullptr);
    EXPECT_EQ(commands->action("Play"), nullptr);
    player->playing = false;
    loaded->refreshTransport();
    EXPECT_NE(commands->action("Play"), nullptr);
}

// The Playback items show the bindings as their keys, titled by their actions alone; the key,
// pressed, runs the action once (the window's key monitor takes it before the item).
TEST_F(SetCommandsTest, PlaybackItemsShowTheBindingsAtOnce) {
    SetDocument* loaded = open("a", 3);
    MainWindow& window = makeWindow(loaded);
    showActive();
    install(window);
    EXPECT_EQ(shownKey("Play"), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(shownKey("Next Track"), QKeySequence(Qt::ALT | Qt::Key_Right));
    EXPECT_EQ(shownKey("Back to Start"), QKeySequence(Qt::CTRL | Qt::Key_Left));
    EXPECT_EQ(commands->action("Next Track")->text(), "Next Track");

    const std::shared_ptr<ScriptedPlayer> player = scriptedPlayer(*loaded);
    int triggered = 0;
    // Counts the item's own way to the action. A player that received a command while this stays 0
    // shows that the key took the other way.
    QObject::connect(commands->action("Play"), &QAction::triggered, [&] { ++triggered; });
    window.timeline()->setFocus();
    press(window.timeline(), Qt::Key_Space);
    EXPECT_FALSE(player->commands.empty()) << "Space plays";
    EXPECT_EQ(triggered, 0) << "through the window's key monitor, not the item as well";

    // Copied while it is still bound, so that it can be removed together with the new key below.
    const Shortcut altRight = *shortcuts.shortcut(ShortcutAction::nextTrack);
    const Shortcut n = *Shortcut::from(Qt::Key_N, Qt::MetaModifier);
    shortcuts.add(n);
    // Alt+Right stays bound as well, but the added key stands ahead of it in the list and is the
    // one shown.
    shortcuts.setAction(ShortcutAction::nextTrack, n);
    EXPECT_EQ(shownKey("Next Track"), QKeySequence(Qt::META | Qt::Key_N)) << "the first binding in list order";
    // With both keys gone the action has no binding, and its item shows an empty key.
    shortcuts.remove({n, altRight});
    EXPECT_EQ(shownKey("Next Track"), QKeySequence());
}

TEST_F(SetCommandsTest, OwnersOfKeysAreFoundInTheMenuBar) {
    install(makeWindow(nullptr));
    EXPECT_EQ(shortcuts.owner(*Shortcut::from(Qt::Key_S, Qt::ControlModifier)), "Save");
    EXPECT_EQ(shortcuts.owner(*Shortcut::from(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier)), "Export Mix as WAV…");
    EXPECT_EQ(shortcuts.owner(*Shortcut::from(Qt::Key_Q, Qt::ControlModifier)), "Quit");
    // The Play item shows Space, yet it is not reported as the owner, because that key comes from
    // the bindings.
    EXPECT_EQ(shortcuts.owner(*Shortcut::from(Qt::Key_Space, Qt::NoModifier)), std::nullopt) << "the user's own";
}

TEST_F(SetCommandsTest, ResetZoomReachesItsZoomAndThenStays) {
    MainWindow& window = makeWindow(open("a"));
    window.show();
    install(window);
    TimelineCanvas* canvas = window.timeline();
    // A set's clips bound the zoom out at the fitted view, which for this short set lies above
    // the reset zoom: the whole range is open on a timeline without clips.
    AppTest::processFor(0.05);
    canvas->setClips({});
    ASSERT_EQ(canvas->zoomRange().upperBound, 400);
    // The reset zoom, 400 / 25.62890625 or about 15.607, has to lie inside the range, or the
    // checks below would compare with a bound. The divisor is 1.5 to the eighth power, so it lies
    // eight zoom steps below 400.
    ASSERT_LT(canvas->zoomRange().lowerBound, 400 / 25.62890625);
    commands->action("Zoom In")->trigger();
    commands->action("Reset Zoom")->trigger();
    EXPECT_NEAR(canvas->pointsPerSecond(), 400 / 25.62890625, 1e-9);
    EXPECT_NEAR(canvas->pointsPerSecond(), 15.607, 0.001);
    int reports = 0;
    // Set after the first reset, so that it counts reports of the second one alone.
    canvas->onPositionChange = [&](const TimelinePosition&) { ++reports; };
    const double before = canvas->pointsPerSecond();
    commands->action("Reset Zoom")->trigger();
    // Compared exactly, not nearly: a reset at the reset zoom must leave the value untouched.
    EXPECT_EQ(canvas->pointsPerSecond(), before);
    EXPECT_EQ(reports, 0);

    commands->action("Zoom In")->trigger();
    // One step in multiplies by 1.5, from about 15.607 to 23.411, and one step out divides by it
    // again.
    EXPECT_NEAR(canvas->pointsPerSecond(), before * 1.5, 1e-9);
    commands->action("Zoom Out")->trigger();
    EXPECT_NEAR(canvas->pointsPerSecond(), before, 1e-9);
    // The window's own Ctrl+= zooms in as the menu does.
    window.zoomIn();
    EXPECT_NEAR(canvas->pointsPerSecond(), before * 1.5, 1e-9);
}

TEST_F(SetCommandsTest, OrderingActsOnTheSetWithTheFocus) {
    SetDocument* loaded = open("loaded", 3);
    SetDocument* browsed = open("browsed", 3);
    setFallingTempos(*loaded);
    setFallingTempos(*browsed);
    MainWindow& window = makeWindow(loaded, browsed);
    showActive();
    install(window);
    // Ordering registers an undo step named after the criterion on the set it orders.
    window.trackList()->setFocus();
    commands->action("By BPM")->trigger();
    EXPECT_EQ(browsed->undoStack()->count(), 1);
    EXPECT_EQ(loaded->undoStack()->count(), 0);
    window.timeline()->setFocus();
    // Gives the focus change a turn of the event loop before the next item acts on it.
    QApplication::processEvents();
    commands->action("By BPM")->trigger();
    EXPECT_EQ(loaded->undoStack()->count(), 1);
    // Still 1: the second ordering went to the loaded set alone.
    EXPECT_EQ(browsed->undoStack()->count(), 1);
}

TEST_F(SetCommandsTest, HooksRunForTheirItems) {
    SetDocument* loaded = open("a");
    int settings = 0;
    int quits = 0;
    SetCommands::Hooks hooks;
    // An empty choice stands for a dialog the user cancelled.
    hooks.chooseImport = [] { return std::vector<FileUrl>{}; };
    hooks.openSettings = [&] { ++settings; };
    hooks.quit = [&] { ++quits; };
    hooks.checkForUpdates = [this] { ++checks; };
    MainWindow& window = makeWindow(loaded);
    install(window, std::move(hooks));
    commands->action("Settings…")->trigger();
    commands->action("Quit")->trigger();
    // Edit ▸ Paste is the window's own paste, so Ctrl+V has one owner.
    ASSERT_TRUE(enabled("Paste"));
    // The same QAction object, not a second one with the same title and key.
    EXPECT_EQ(commands->action("Paste"), window.pasteAction());
    commands->action("Check for Updates…")->trigger();
    commands->action("Import Tracks…")->trigger();
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(loaded->tracks().size(), 2u) << "a cancelled import adds nothing";
}

TEST_F(SetCommandsTest, UndoActsOnTheWindowsGroup) {
    SetDocument* loaded = open("a", 3);
    MainWindow& window = makeWindow(loaded);
    window.show();
    install(window);
    EXPECT_FALSE(enabled("Undo"));
    loaded->setTempo(125, false);
    ASSERT_TRUE(enabled("Undo"));
    commands->menuBar()->findChild<QAction*>("undo")->trigger();
    // The step stays on the stack, which is why Redo is enabled; the index of 0 says that it is
    // undone.
    EXPECT_EQ(loaded->undoStack()->index(), 0);
    EXPECT_TRUE(enabled("Redo"));
}

TEST_F(SetCommandsTest, Screenshot) {
    SetDocument* loaded = open("loaded", 0);
    MainWindow& window = makeWindow(loaded);
    // As the application's factory dresses it.
    window.setPalette(DarkLook::palette());
    install(window);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(AppTest::matchesReference(window.grab().toImage(), QStringLiteral("main-window-menu-bar")));

    // The Playback menu with the bindings shown as its keys.
    auto* playback = qobject_cast<QMenu*>(commands->action("Next Track")->parent());
    ASSERT_NE(playback, nullptr);
    playback->setPalette(DarkLook::palette());
    // The menu is grabbed without being opened, so it has to be given its size here.
    playback->adjustSize();
    EXPECT_TRUE(AppTest::matchesReference(playback->grab().toImage(), QStringLiteral("main-window-playback-menu")));
}
