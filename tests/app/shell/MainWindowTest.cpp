/*
 * Tests the main window as a whole: pane sizes and their stored values, splitter drags, key
 * bindings, the playback ticker, undo, MIDI, the inspector, the decks and reference screenshots.
 * Tests open documents through the fixture, write window defaults before building the window that
 * reads them, then show it and act on it through events or setters. Results are read back from the
 * panes, the stored defaults, the documents and the commands a scripted player recorded. Some
 * panes follow a document change only after a turn of the event loop, so those tests process
 * events before they look.
 */
#include "KeyEvents.h"
#include "ShellFixture.h"

#include "app/decks/MixerStrip.h"
#include "app/document/MIDIMappings.h"
#include "app/inspector/TransitionInspector.h"
#include "app/shell/PaneSplitter.h"
#include "app/shell/WindowToolbar.h"
#include "app/timeline/TimelineCanvas.h"
#include "app/support/Screenshot.h"

#include <QLineEdit>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

struct MainWindowTest : ShellFixture {
    // Decks with their divider, the inspector's divider, the inspector and the pane splitter.
    static constexpr int upper = 1 + MainWindow::decksHeight + 1 + MainWindow::inspectorHeight + 11;

    // A missing value reads as -1, which no pane size can be, so a size that was never stored
    // fails the comparison instead of passing by chance.
    double stored(const char* key) const { return windowDefaults.number(QString::fromLatin1(key)).value_or(-1); }

    // A window whose content (below the toolbar) is `content` high.
    MainWindow& makeWindowWithContent(SetDocument* loaded, int content) {
        MainWindow& made = makeWindow(loaded);
        // The toolbar takes its height from the window, so it is added on top; the central widget
        // then gets exactly the wanted height.
        made.resize(1500, content + made.toolbar()->sizeHint().height());
        return made;
    }
};

}  // namespace

// Limits apply to what is shown, not to what is stored: a track list of 100 shows as 150, a
// sidebar of 500 as 300 and a visuals panel of 100 as 220, while the defaults keep the original
// numbers.
TEST_F(MainWindowTest, StoredSizesAreShownLimitedAndStayStored) {
    windowDefaults.set(QStringLiteral("trackListHeight"), 100.0);
    windowDefaults.set(QStringLiteral("showsSetsSidebar"), true);
    windowDefaults.set(QStringLiteral("showsVisualsPanel"), true);
    windowDefaults.set(QStringLiteral("setsSidebarWidth"), 500.0);
    windowDefaults.set(QStringLiteral("visualsPanelWidth"), 100.0);
    MainWindow& shown = makeWindowWithContent(open("a"), 880);
    shown.show();
    // The timeline heights below are computed from 880, so another content height ends the test
    // here.
    ASSERT_EQ(shown.centralWidget()->height(), 880);
    EXPECT_EQ(shown.trackList()->height(), 150);
    EXPECT_EQ(shown.setsSidebar()->width(), 300);
    EXPECT_EQ(shown.visualsPanel()->width(), 220);
    EXPECT_EQ(shown.timeline()->height(), 880 - upper - 150);
    EXPECT_EQ(stored("trackListHeight"), 100);
    EXPECT_EQ(stored("setsSidebarWidth"), 500);
    EXPECT_EQ(stored("visualsPanelWidth"), 100);

    shown.setShowsDecks(false);
    EXPECT_FALSE(shown.decks()->isVisible());
    // Hiding the decks frees 201 pixels, and all of them go to the timeline; the track list stays
    // at 150.
    EXPECT_EQ(shown.timeline()->height(), 880 - upper + 201 - 150);
}

TEST_F(MainWindowTest, TheVisualsPaneTakesItsContentAndKeepsItsWidth) {
    windowDefaults.set(QStringLiteral("showsVisualsPanel"), true);
    windowDefaults.set(QStringLiteral("visualsPanelWidth"), 300.0);
    MainWindow& shown = makeWindowWithContent(open("a"), 880);
    // The window deletes a replaced panel, so the test watches it through a QPointer, which turns
    // null at deletion, and not through a plain pointer that would dangle.
    QPointer<QWidget> first = new QWidget;
    shown.setVisualsPanel(first);
    shown.show();
    EXPECT_EQ(first->parentWidget(), shown.visualsPanel());
    EXPECT_EQ(first->geometry(), shown.visualsPanel()->rect()) << "fills the pane";

    auto* second = new QWidget;
    // A minimum of 200 lies below the stored 300, so a pane sized by its content instead of the
    // stored width would show up as a different number.
    second->setMinimumWidth(200);
    shown.setVisualsPanel(second);
    EXPECT_TRUE(first.isNull()) << "the old content goes";
    // A widget put into a window already on screen becomes visible through the event loop, so its
    // geometry is compared only after that.
    ASSERT_TRUE(AppTest::processUntil([&] { return second->isVisible(); }));
    EXPECT_EQ(shown.visualsPanel()->width(), 300) << "the stored width holds";
    EXPECT_EQ(second->geometry(), shown.visualsPanel()->rect());
}

TEST_F(MainWindowTest, ThePaneSplitterDragKeepsTheHeightsOfItsStart) {
    windowDefaults.set(QStringLiteral("trackListHeight"), 300.0);
    // Leaves 700 pixels for the timeline and the track list together: 300 for the list, 400 for
    // the timeline.
    MainWindow& shown = makeWindowWithContent(open("a"), upper + 700);
    shown.show();
    ASSERT_EQ(shown.frames().row.height(), 300);
    ASSERT_EQ(shown.frames().timeline.height(), 400);

    // The handle moves with the row during the drag; the travel still counts from the press.
    drag(shown.paneSplitter(), {{0, 10}, {0, 25}, {0, 40}});
    EXPECT_EQ(stored("trackListHeight"), 260);
    EXPECT_EQ(shown.frames().row.height(), 260);

    windowDefaults.set(QStringLiteral("trackListHeight"), 300.0);
    // The default and the window's own height are both put back, so the next drag starts from 300
    // again.
    shown.setTrackListHeight(300);
    // Dragging up enlarges the list, but the timeline keeps at least 200 of the 700 pixels. The
    // wanted 300 + 600 = 900 is therefore stored as 500.
    drag(shown.paneSplitter(), {{0, -300}, {0, -600}});
    EXPECT_EQ(stored("trackListHeight"), 500);
    EXPECT_EQ(shown.frames().timeline.height(), 200);

    drag(shown.paneSplitter(), {});
    EXPECT_EQ(stored("trackListHeight"), 500) << "a click changes nothing";
    // The start heights are kept only during a drag; a leftover would be the base of the next one.
    EXPECT_FALSE(shown.paneSplitter()->start());
}

TEST_F(MainWindowTest, AColumnDragPinsAtItsEndAndMovesAgainOnlyPastThatPoint) {
    windowDefaults.set(QStringLiteral("showsSetsSidebar"), true);
    windowDefaults.set(QStringLiteral("showsVisualsPanel"), true);
    MainWindow& shown = makeWindow(open("a"));
    shown.show();
    ColumnSplitter* sidebar = shown.setsSidebarSplitter();
    ASSERT_TRUE(sidebar->isVisible());
    // The handle is 9 pixels wide and lies across the sidebar's edge at 230, covering x from 226
    // to 234, so it overlaps both neighbours.
    EXPECT_EQ(sidebar->geometry(), QRect(230 - 4, shown.frames().row.top(), 9, shown.frames().row.height()));

    // 230 + travel, limited to 180...300: the limit is reached at +70.
    const QPoint press = sidebar->mapToGlobal(sidebar->rect().center());
    sendMouse(sidebar, QEvent::MouseButtonPress, press);
    struct Step {
        int travel;
        double width;
    };
    // Each width comes from the start width and the whole travel. At +150 the width pins at 300,
    // at +80 the sum 310 is still past the limit, and at +60 it is 290. At -100 the sum 130 pins
    // at 180, and -40 gives 190.
    for (const Step step : {Step{50, 280}, Step{150, 300}, Step{80, 300}, Step{60, 290}, Step{-100, 180}, Step{-40, 190}}) {
        sendMouse(sidebar, QEvent::MouseMove, press + QPoint(step.travel, 0));
        EXPECT_EQ(stored("setsSidebarWidth"), step.width) << step.travel;
    }
    sendMouse(sidebar, QEvent::MouseButtonRelease, press + QPoint(-40, 0));
    EXPECT_EQ(shown.setsSidebar()->width(), 190);

    // The visuals panel lies right of its splitter: dragging left widens it.
    drag(shown.visualsPanelSplitter(), {{-30, 0}});
    EXPECT_EQ(stored("visualsPanelWidth"), 290);
    EXPECT_EQ(shown.visualsPanel()->width(), 290);

    drag(shown.visualsPanelSplitter(), {});
    EXPECT_EQ(stored("visualsPanelWidth"), 290) << "a click changes nothing";

    windowDefaults.set(QStringLiteral("visualsPanelWidth"), 900.0);
    // Counting from the stored 900, 5 to the right would leave 895; 510 shows that the limit is
    // applied.
    drag(shown.visualsPanelSplitter(), {{0, 5}});
    EXPECT_EQ(stored("visualsPanelWidth"), 510) << "a stored width is limited as soon as a drag starts";
}

TEST_F(MainWindowTest, BoundKeysRunTheirActionsOnTheLoadedSet) {
    SetDocument* loaded = open("loaded");
    auto player = scriptedPlayer(*loaded);
    // Set before any key is sent, so the actions find a main player that is sounding and go to it
    // as commands.
    player->sounding = true;
    MainWindow& shown = makeWindow(loaded);
    showActive();
    KeySink* sink = KeySink::focused(shown.trackList());

    // One press and three repeats give 4 moves by a bar. Space is sent the same way but yields a
    // single PlayFrom, because its binding ignores repeats.
    press(sink, Qt::Key_Right);
    for (int repeat = 0; repeat < 3; ++repeat) press(sink, Qt::Key_Right, Qt::NoModifier, true);
    press(sink, Qt::Key_Space);
    for (int repeat = 0; repeat < 3; ++repeat) press(sink, Qt::Key_Space, Qt::NoModifier, true);
    EXPECT_EQ(player->count<PlayerCommand::MoveByBars>(), 4) << "one bar per repeat";
    EXPECT_EQ(player->count<PlayerCommand::PlayFrom>(), 1) << "Space toggles once";

    // The follow binding flips the window's stored setting.
    press(sink, Qt::Key_F);
    EXPECT_FALSE(shown.followsPlayhead());
    EXPECT_FALSE(shown.timeline()->followsPlayhead());
    // The signal takes the same route as the F key, so the setting turned off above comes back on.
    emit shortcuts.followPlayheadRequested();
    EXPECT_TRUE(shown.followsPlayhead());

    // A binding without action gives no monitor; a changed list changes the monitors at once.
    shortcuts.setAction(std::nullopt, Shortcut{Shortcut::spaceCode, QStringLiteral(" "), 0});
    press(sink, Qt::Key_Space);
    EXPECT_EQ(player->count<PlayerCommand::PlayFrom>(), 1);
    // One Space in the list: the sink never saw the earlier presses, and this one arrives because
    // its binding is gone.
    EXPECT_EQ(sink->keys, (std::vector<int>{Qt::Key_Space}));
}

TEST_F(MainWindowTest, MonitorAndPreviewKeysActOnTheLoadedSet) {
    SetDocument* loaded = open("loaded", 3);
    MainWindow& shown = makeWindow(loaded);
    showActive();
    KeySink* sink = KeySink::focused(shown.trackList());
    const QString noOutput = QStringLiteral("Choose a monitor output in Settings to preview the set.");

    // Without a monitor output monitor mode only says why.
    press(sink, Qt::Key_M);
    ASSERT_TRUE(loaded->playbackError());
    EXPECT_EQ(*loaded->playbackError(), noOutput);
    // Cleared so that the next check sees an error from the preview keys and not this one.
    loaded->clearPlaybackError();

    // The previews need the one focused transition: none without a selected track.
    press(sink, Qt::Key_P);
    press(sink, Qt::Key_H);
    // Without a focused transition both keys do nothing, not even report an error.
    EXPECT_FALSE(loaded->playbackError());
    // One selected track: its incoming transition is the focused one, and the preview of
    // that (unanalysed) track says why it cannot play yet.
    loaded->setSelection({loaded->tracks().at(1).id()});
    press(sink, Qt::Key_P);
    // The message itself is the proof that the key reached the selected track's preview, since an
    // unanalysed track gives no sound to observe.
    ASSERT_TRUE(loaded->playbackError());
    EXPECT_TRUE(loaded->playbackError()->contains(QStringLiteral("can be previewed once it is analyzed")));
}

TEST_F(MainWindowTest, ATextFieldBeingEditedGetsSpace) {
    SetDocument* loaded = open("loaded");
    auto player = scriptedPlayer(*loaded);
    MainWindow& shown = makeWindow(loaded);
    showActive();
    // The field is a child of the track list, deep inside the window, so the rule for edited
    // fields is checked with the window's real bindings.
    auto* field = new QLineEdit(shown.trackList());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), QStringLiteral(" "));
    EXPECT_EQ(player->count<PlayerCommand::PlayFrom>(), 0);
}

TEST_F(MainWindowTest, EscapeCancelsAPendingJumpOrReachesTheFocusedWidget) {
    SetDocument* loaded = open("loaded");
    auto player = scriptedPlayer(*loaded);
    auto monitor = std::make_shared<ScriptedPlayer>();
    // A second player stands for the monitor output, so the cancel can be checked on both.
    loaded->setMonitor(monitor);
    MainWindow& shown = makeWindow(loaded);
    showActive();
    KeySink* sink = KeySink::focused(shown.trackList());

    // With no jump pending the binding's condition is false, so Escape passes to the sink and no
    // player gets a command.
    press(sink, Qt::Key_Escape);
    EXPECT_EQ(sink->keys, (std::vector<int>{Qt::Key_Escape}));
    EXPECT_EQ(player->count<PlayerCommand::CancelMove>(), 0);

    player->pending = 16.0;
    player->playing = true;
    int refreshes = 0;
    // Connected after the player's state is set, so the signals counted here come from the key
    // press.
    QObject::connect(loaded, &SetDocument::isPlayingChanged, [&] { ++refreshes; });
    press(sink, Qt::Key_Escape);
    // Still the one Escape from before: this time the key was taken.
    EXPECT_EQ(sink->keys.size(), 1u);
    EXPECT_EQ(player->commands, (std::vector<PlayerCommand>{PlayerCommand{PlayerCommand::CancelMove{}}}));
    EXPECT_EQ(monitor->commands, (std::vector<PlayerCommand>{PlayerCommand{PlayerCommand::CancelMove{}}}));
    EXPECT_EQ(refreshes, 1) << "the transport is refreshed after the cancels";
}

TEST_F(MainWindowTest, CtrlBackspaceRemovesFromTheTimelinesSetWhenItHasTheFocus) {
    SetDocument* loaded = open("loaded", 3);
    SetDocument* browsed = open("browsed", 3);
    const Uuid loadedFirst = loaded->tracks()[0].id();
    const Uuid browsedFirst = browsed->tracks()[0].id();
    // Both sets have a selection, so either could lose a track; the focus alone decides which one
    // does.
    loaded->setSelection({loadedFirst});
    browsed->setSelection({browsedFirst});
    MainWindow& shown = makeWindow(loaded, browsed);
    showActive();

    shown.timeline()->setFocus();
    press(shown.timeline(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(loaded->tracks().size(), 2u);
    EXPECT_EQ(browsed->tracks().size(), 3u);

    KeySink* sink = KeySink::focused(shown.trackList());
    // Focus outside the timeline and the sidebar means the browsed set: it drops from 3 tracks to
    // 2.
    press(sink, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(browsed->tracks().size(), 2u);

    // While the sets sidebar has the focus the key is its own.
    shown.setShowsSetsSidebar(true);
    KeySink* sidebarSink = KeySink::focused(shown.setsSidebar());
    // The track selected before is gone. Without a new selection the key would have nothing to
    // remove, and an unchanged count would prove nothing.
    browsed->setSelection({browsed->tracks()[0].id()});
    press(sidebarSink, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(browsed->tracks().size(), 2u);
    EXPECT_EQ(sidebarSink->keys, (std::vector<int>{Qt::Key_Backspace}));
}

TEST_F(MainWindowTest, TheTickerTicksAtShowThenOnlyWhenPositionsMove) {
    SetDocument* loaded = open("loaded");
    auto player = scriptedPlayer(*loaded);
    MainWindow& shown = makeWindow(loaded);
    ASSERT_FALSE(shown.ticker()->isRunning());
    shown.show();
    EXPECT_TRUE(shown.ticker()->isRunning());
    EXPECT_EQ(shown.ticker()->timer().interval(), 100);
    EXPECT_EQ(PlaybackTicker::position(*loaded).playhead, 0);
    player->bar = 2;
    // The player counts bars, the ticker seconds. A bar of four beats lasts 240 / tempo seconds,
    // so bar 2 at 120 BPM would be 2 * 240 / 120 = 4 seconds.
    EXPECT_EQ(PlaybackTicker::position(*loaded).playhead, 2 * 240 / loaded->effectiveTempo());
}

TEST(PlaybackTickerTest, OneTickAtStartThenOnePerChangedSample) {
    PlaybackTicker::Position position;
    int ticks = 0;
    // The ticker asks for the position through this reference, so changing the local variable
    // below is all it takes to move the playhead.
    PlaybackTicker ticker([&] { return position; }, [&] { ++ticks; });
    ticker.start();
    EXPECT_EQ(ticks, 1);
    for (int sample = 0; sample < 5; ++sample) ticker.sample();
    EXPECT_EQ(ticks, 1) << "stopped: no more ticks";

    // The first of the five samples sees the jump and ticks; the other four find the same
    // position, so ticks goes from 1 to 2.
    position.playhead = 12;  // one seek while stopped
    for (int sample = 0; sample < 5; ++sample) ticker.sample();
    EXPECT_EQ(ticks, 2);

    for (int sample = 1; sample <= 10; ++sample) {  // playing: every sample moves
        // Ten different positions, 12.1 to 13.0, give ten ticks: 2 + 10 = 12.
        position.playhead = 12 + 0.1 * sample;
        ticker.sample();
    }
    EXPECT_EQ(ticks, 12);

    // The other two fields count as well: a moved monitor head makes 13 ticks, the monitoring flag
    // 14.
    position.monitorHead = 4;
    ticker.sample();
    position.isMonitoring = true;
    ticker.sample();
    EXPECT_EQ(ticks, 14);
    ticker.start();
    EXPECT_EQ(ticks, 14) << "a running ticker is not started again";
}

TEST(PlaybackTickerTest, ItsTimerSamplesAboutTenTimesASecond) {
    double playhead = 0;
    int ticks = 0;
    // Asking for the position also moves it, so no two samples are equal and a shot of the timer
    // cannot pass without a tick.
    PlaybackTicker ticker([&] { return PlaybackTicker::Position{playhead += 0.1, std::nullopt, false}; },
                          [&] { ++ticks; });
    ticker.start();
    // Every sample moves, so each timer shot ticks; bounded by the count, not by the clock.
    EXPECT_TRUE(AppTest::processUntil([&] { return ticks >= 4; }, 10));
    ticker.stop();
    const int stopped = ticks;
    // Spans more than two timer intervals of 100 ms, long enough for a timer still running to be
    // noticed.
    AppTest::processFor(0.25);
    EXPECT_EQ(ticks, stopped);
}

// The fit request is a counter that the window passes on to its timeline. It goes from 0 to 1 when
// another set is loaded, and stays put at the first show and when the same set is given again.
TEST_F(MainWindowTest, ANewLoadedSetIsFittedButTheFirstShowIsNot) {
    SetDocument* first = open("first");
    SetDocument* second = open("second");
    MainWindow& shown = makeWindow(first);
    shown.show();
    EXPECT_EQ(shown.fitRequest(), 0);
    EXPECT_EQ(shown.timeline()->fitRequest, 0);
    int documentChanges = 0;
    QObject::connect(&shown, &MainWindow::documentChanged, [&] { ++documentChanges; });
    shown.setDocument(second);
    EXPECT_EQ(shown.fitRequest(), 1);
    EXPECT_EQ(shown.timeline()->fitRequest, 1);
    EXPECT_TRUE(shown.ticker()->isRunning()) << "the new set has its own ticker";
    EXPECT_TRUE(shown.undoGroup().stacks().contains(second->undoStack()));
    shown.setDocument(second);
    EXPECT_EQ(shown.fitRequest(), 1);
    EXPECT_EQ(documentChanges, 1);
    // No set was browsed separately, so the browsed set follows the loaded one.
    EXPECT_EQ(shown.browsed(), second);
}

namespace {

// Mappings that record the set they hold at each start.
struct RecordedMappings : MIDIMappings {
    RecordedMappings() : MIDIMappings(nullptr) {}
    // Does not call the base start, so a start leaves nothing behind but the recorded document.
    void start() override { startedWith.push_back(document.data()); }
    std::vector<SetDocument*> startedWith;
};

}  // namespace

TEST_F(MainWindowTest, MIDIControlsActOnTheSetTheWindowShows) {
    const auto mappings = std::make_shared<RecordedMappings>();
    // Installed for the whole process, hence the reset at the end; later tests would otherwise
    // meet these mappings.
    MIDIMappings::install(mappings);
    SetDocument* first = open("first");
    SetDocument* second = open("second");
    MainWindow& shown = makeWindow(first);
    EXPECT_TRUE(mappings->startedWith.empty()) << "nothing before the window is shown";
    shown.setDocument(second);
    // Switching sets while hidden starts nothing; only the set held at show time counts, so the
    // list begins with the first set.
    shown.setDocument(first);
    EXPECT_TRUE(mappings->startedWith.empty());
    shown.show();
    shown.setDocument(second);
    // Giving the set already shown does not start the mappings again, so the list ends after two
    // entries.
    shown.setDocument(second);
    EXPECT_EQ(mappings->startedWith, (std::vector<SetDocument*>{first, second}));
    EXPECT_EQ(mappings->document, second);
    MIDIMappings::install(nullptr);
}

TEST_F(MainWindowTest, TheInspectorPaneEditsTheLoadedSet) {
    SetDocument* first = open("first");
    SetDocument* second = open("second");
    MainWindow& shown = makeWindow(first);
    shown.show();
    EXPECT_EQ(shown.inspector(), &shown.transitionInspector());
    EXPECT_EQ(shown.inspector()->height(), MainWindow::inspectorHeight);
    EXPECT_EQ(shown.transitionInspector().document(), first);
    // The inspector is the same object throughout; only its document changes with the loaded set.
    shown.setDocument(second);
    EXPECT_EQ(shown.transitionInspector().document(), second);
    // Several entries selected and none to edit: the reset of all of them.
    second->setSelection({second->tracks()[0].id(), second->tracks()[1].id()});
    // The inspector catches up with the selection through the event loop, so events run until its
    // reset button exists.
    AppTest::processUntil([&] { return shown.transitionInspector().resetButton() != nullptr; });
    EXPECT_NE(shown.transitionInspector().selectionText(), nullptr);
}

TEST_F(MainWindowTest, UndoActsOnTheSetChangedLastAndOutlivesAClosedSet) {
    SetDocument* loaded = open("loaded");
    SetDocument* browsed = open("browsed");
    MainWindow& shown = makeWindow(loaded, browsed);
    // Sets the value that the last undo of this test returns to: 125 itself is not an undo step.
    loaded->setTempo(125, false);
    EXPECT_EQ(loaded->undoStack()->count(), 0) << "no step before the window took the document";
    shown.show();
    EXPECT_EQ(shown.undoGroup().activeStack(), loaded->undoStack());

    loaded->setTempo(126, false);
    browsed->setTempo(130, false);
    // The group follows the latest change, so undo takes back the browsed set's 130 first and
    // leaves the loaded set at 126.
    EXPECT_EQ(shown.undoGroup().activeStack(), browsed->undoStack());
    shown.undoGroup().undo();
    EXPECT_EQ(browsed->tempo(), std::nullopt);
    EXPECT_EQ(loaded->tempo(), 126.0);

    // Closing the set that was active must not leave the group without a stack; undo goes on with
    // the loaded set, from 126 to 125.
    browsed->close();
    EXPECT_TRUE(shown.undoGroup().canUndo());
    shown.undoGroup().undo();
    EXPECT_EQ(loaded->tempo(), 125.0);
}

TEST_F(MainWindowTest, TheDecksPaneHoldsTheLoadedSetsMixerStripCentred) {
    SetDocument* loaded = open("loaded");
    SetDocument* later = open("later");
    MainWindow& shown = makeWindow(loaded);
    shown.show();
    // Lets pending layout work finish, so the strip's geometry below is the final one.
    QCoreApplication::processEvents();
    MixerStrip* strip = shown.mixerStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->document(), loaded);
    EXPECT_EQ(strip->parentWidget(), shown.decks());
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->geometry().center().x(), shown.decks()->rect().center().x());
    EXPECT_EQ(strip->height(), shown.decks()->height());

    shown.setDocument(later);
    // The strip is fetched again because the old one belonged to the previous set; the pointer
    // taken above is not used after the switch.
    ASSERT_NE(shown.mixerStrip(), nullptr);
    EXPECT_EQ(shown.mixerStrip()->document(), later) << "a new loaded set gets a strip of its own";
    shown.setShowsDecks(false);
    EXPECT_FALSE(shown.mixerStrip()->isVisible());
}

// A change of a large set is shown without copying the whole layout and every clip again for
// the decks: the mixer strip holds the document's planned layout itself, and the timeline, the
// decks and the strip one set of clips.
TEST_F(MainWindowTest, TheDecksShareTheLoadedSetsPlannedLayoutAndOneSetOfClips) {
    SetDocument* loaded = open("loaded", 3);
    MainWindow& shown = makeWindow(loaded);
    shown.show();
    QCoreApplication::processEvents();
    const auto sharesTheSet = [&](const char* when) {
        MixerStrip* strip = shown.mixerStrip();
        ASSERT_NE(strip, nullptr) << when;
        // Compares shared pointers, so it holds only for the very same layout object; an equal
        // copy would fail.
        EXPECT_EQ(strip->shownLayout(), loaded->sharedLayout()) << when;
        EXPECT_EQ(strip->shownClips(), shown.timeline()->sharedClips()) << when;
        ASSERT_EQ(shown.timeline()->clips().size(), loaded->tracks().size()) << when;
        for (std::size_t i = 0; i < loaded->tracks().size(); ++i)
            EXPECT_EQ(shown.timeline()->clips()[i].id(), loaded->tracks()[i].id()) << when;
    };
    sharesTheSet("shown");

    // Reversing keeps the same tracks but changes their order, so the id comparison fails if the
    // timeline still shows the old clips.
    std::vector<Track> reversed = loaded->tracks();
    std::reverse(reversed.begin(), reversed.end());
    // Holding the old layout keeps its memory in use. The new layout cannot get the same address,
    // so the comparison of the two pointers means something.
    const std::shared_ptr<const SetLayout> before = loaded->sharedLayout();
    loaded->setTracks(std::move(reversed));
    QCoreApplication::processEvents();
    EXPECT_NE(loaded->sharedLayout(), before) << "the change was planned anew";
    sharesTheSet("after a change of the tracks");
}

TEST_F(MainWindowTest, ANewBrowsedSetJoinsTheGroup) {
    SetDocument* loaded = open("loaded");
    SetDocument* later = open("later");
    MainWindow& shown = makeWindow(loaded);
    shown.show();
    // Loaded and browsed are the same set here and count as one stack.
    EXPECT_EQ(shown.undoGroup().stacks().size(), 1);
    shown.setBrowsed(later);
    EXPECT_EQ(shown.browsed(), later);
    EXPECT_EQ(shown.undoGroup().stacks().size(), 2);
    later->setTempo(128, false);
    EXPECT_EQ(shown.undoGroup().activeStack(), later->undoStack());
    // No browsed set means the loaded one is shown in its place. The later set's stack stays in
    // the group, so its changes can still be undone.
    shown.setBrowsed(nullptr);
    EXPECT_EQ(shown.browsed(), loaded);
    EXPECT_EQ(shown.undoGroup().stacks().size(), 2) << "a stack stays until its document closes";
}

TEST_F(MainWindowTest, Screenshots) {
    SetDocument* loaded = open("loaded", 0);
    struct Case {
        const char* reference;
        bool sidePanes;
    };
    for (const Case c : {Case{"main-window-default", false}, Case{"main-window-side-panes", true}}) {
        // Written before the window is made, and each case makes a window of its own, so both
        // start from the settings of their case.
        windowDefaults.set(QStringLiteral("showsSetsSidebar"), c.sidePanes);
        windowDefaults.set(QStringLiteral("showsVisualsPanel"), c.sidePanes);
        MainWindow& shown = makeWindow(loaded);
        shown.show();
        // A window of another size could not match the reference, so the test stops before
        // comparing.
        ASSERT_EQ(shown.size(), QSize(1500, 880));
        QCoreApplication::processEvents();
        EXPECT_TRUE(AppTest::matchesReference(shown.grab().toImage(), QString::fromLatin1(c.reference)));
    }
}

namespace {

// Three analysed tracks with tags: the set the main window's screenshot shows.
std::vector<Track> threeTracks() {
    // The fields that differ between the tracks; all else is the same for the three or derived
    // from the bpm.
    struct Spec {
        const char* title;
        const char* artist;
        CamelotKey key;
        std::int64_t energy;
        double bpm;
    };
    const Spec specs[] = {{"Morning Light", "Ana Ray", {8, CamelotKey::Mode::minor}, 5, 122},
                          {"Harbour", "The Tides", {9, CamelotKey::Mode::minor}, 6, 124},
                          {"Night Drive", "Kilo", {9, CamelotKey::Mode::major}, 8, 126}};
    std::vector<Track> tracks;
    for (std::size_t i = 0; i < 3; ++i) {
        Track track = Track::reading(DocumentFixture::entry(FileUrl::fromPath("/music/" + std::to_string(i) + ".flac")));
        track.tags.title = specs[i].title;
        track.tags.artist = specs[i].artist;
        track.tags.key = specs[i].key;
        track.tags.energy = specs[i].energy;
        TrackAnalysis analysis;
        analysis.grid.bpm = specs[i].bpm;
        // Seconds per bar of four beats. At 124 BPM a bar lasts about 1.935 s and the 96 bars
        // about 185.8 s.
        const double bar = 240 / specs[i].bpm;
        analysis.duration = 96 * bar;
        // Sections are given in bars and join without gaps; the last ends at bar 96, matching the
        // duration above and the 96 kick values below.
        analysis.sections = {{Phase::intro, 0, 16}, {Phase::groove, 16, 40}, {Phase::breakdown, 40, 56},
                             {Phase::drop, 56, 80}, {Phase::outro, 80, 96}};
        analysis.kickPresence.assign(96, 1.0f);
        analysis.waveform.pointsPerSecond = 20;
        // Must use the same 20 points per second as the waveform. For the 124 BPM track 185.8 s
        // give 3716 points, the fraction being cut off.
        const auto points = static_cast<std::size_t>(analysis.duration * 20);
        for (std::size_t p = 0; p < points; ++p) {
            // A slow swell with a pulse per beat, the same for every run.
            const double beat = std::fmod(double(p) / 20 / (bar / 4), 1.0);
            // Runs between 0 and 1 in about three waves over the track; adding the index shifts
            // the phase, so the three waveforms differ.
            const double swell = 0.5 + 0.5 * std::sin(double(p) / double(points) * 6.283 * 3 + double(i));
            // The factors stay within 0 and 1, so the products are at most 255, 170 and 110 and
            // fit a byte without wrapping.
            analysis.waveform.low.push_back(static_cast<std::uint8_t>(255 * swell * (1 - 0.6 * beat)));
            analysis.waveform.mid.push_back(static_cast<std::uint8_t>(170 * swell));
            analysis.waveform.high.push_back(static_cast<std::uint8_t>(110 * (1 - beat)));
        }
        track.analysis = std::make_shared<const TrackAnalysis>(std::move(analysis));
        // Read from the track, because the local analysis has just been moved from.
        track.headerDuration = track.analysis->duration;
        track.status = Track::Status::ready();
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace

TEST_F(MainWindowTest, ScreenshotWithAThreeTrackSet) {
    SetDocument* loaded = open("loaded", 0);
    loaded->setTempo(std::optional<double>(124));
    MainWindow& shown = makeWindow(loaded);
    shown.show();
    // The tracks arrive while the window is on screen, so the picture also covers the update of a
    // shown window, not just its first layout.
    loaded->setTracks(threeTracks());
    // The ids exist only once the document holds the tracks, so the selection has to follow
    // setTracks.
    loaded->setSelection({loaded->tracks()[1].id()});
    // The window hands the timeline the new clips on the next turn of the event loop.
    EXPECT_TRUE(shown.timeline()->clips().empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(shown.timeline()->clips().size(), 3u);
    EXPECT_EQ(shown.timeline()->clips()[2].title, "Night Drive");
    EXPECT_EQ(shown.timeline()->selectedIDs(), TimelineCanvas::IDs{loaded->tracks()[1].id()});
    // The mixer's detail line, wider for the new set, is laid out on the turn after.
    QCoreApplication::processEvents();
    EXPECT_TRUE(AppTest::matchesReference(shown.grab().toImage(), QStringLiteral("main-window-three-tracks")));
}

TEST_F(MainWindowTest, ActionsDriveTheDocumentsTransport) {
    struct Case {
        ShortcutAction action;
        std::optional<PlayerCommand> sent;  // to a sounding main player
    };
    // Taken from the configuration, so the expected phrase jumps follow the setting instead of a
    // fixed number of bars.
    const std::int64_t phrase = SetDocument::config().analysis.phraseBars;
    const Case cases[] = {
        {ShortcutAction::playPause, PlayerCommand{PlayerCommand::PlayFrom{0}}},
        {ShortcutAction::backToStart, PlayerCommand{PlayerCommand::MoveTo{0}}},
        {ShortcutAction::forwardPhrase, PlayerCommand{PlayerCommand::MoveByBars{phrase}}},
        {ShortcutAction::backPhrase, PlayerCommand{PlayerCommand::MoveByBars{-phrase}}},
        {ShortcutAction::forwardBar, PlayerCommand{PlayerCommand::MoveByBars{1}}},
        {ShortcutAction::backBar, PlayerCommand{PlayerCommand::MoveByBars{-1}}},
        {ShortcutAction::monitorMode, std::nullopt},
        {ShortcutAction::previewTrack, std::nullopt},
        {ShortcutAction::previewTransition, std::nullopt},
    };
    SetDocument* loaded = open("loaded");
    for (const Case& c : cases) {
        // A new player for each action, so its command list holds what this action sent and
        // nothing from the one before.
        auto player = scriptedPlayer(*loaded);
        player->sounding = true;
        // Performs the action directly, without a window or keys. The last three cases expect an
        // empty list: monitor mode and the previews leave the main player alone.
        c.action.perform(*loaded);
        EXPECT_EQ(player->commands, c.sent ? std::vector<PlayerCommand>{*c.sent} : std::vector<PlayerCommand>{})
            << c.action.rawValue().toStdString();
    }
}

TEST_F(MainWindowTest, HoveringThePaneSplitterGrowsItsGripAndLeavingShrinksIt) {
    MainWindow& shown = makeWindow(open("a"));
    shown.show();
    PaneSplitter* splitter = shown.paneSplitter();
    EXPECT_EQ(splitter->toolTip(), QStringLiteral("Drag to resize the track list"));
    const QPointF inside = splitter->rect().center();
    // Enter and leave are sent by hand, so the result does not depend on where the real pointer
    // is.
    QEnterEvent enter(inside, inside, splitter->mapToGlobal(inside));
    QApplication::sendEvent(splitter, &enter);
    // The flag changes at once while the amount moves over time, so the flag is checked directly
    // and the amount is waited for.
    EXPECT_TRUE(splitter->isActive());
    EXPECT_TRUE(AppTest::processUntil([&] { return splitter->activeAmount() == 1; }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(splitter, &leave);
    // Leaving ends the active state at once, and the grip then shrinks until the amount is exactly
    // 0.
    EXPECT_FALSE(splitter->isActive());
    EXPECT_TRUE(AppTest::processUntil([&] { return splitter->activeAmount() == 0; }));
}
