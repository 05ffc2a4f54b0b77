/*
 * Drives the main window's toolbar by clicks, actions and changed settings and checks what its
 * items then show. Each test opens a document, makes a window on it and reaches the items through
 * that window's toolbar. The switches for the decks and for following the playhead are kept in the
 * window's user defaults, so their tests read the stored value as well as the button. After the
 * decks are switched, pending events run before the transport's visibility is checked.
 */
#include "PanelFixture.h"

#include "app/shell/CompactTransport.h"
#include "app/shell/MonitorToggle.h"
#include "app/shell/ToolbarIconButton.h"
#include "app/shell/WindowToolbar.h"
#include "app/support/Screenshot.h"
#include "app/widgets/FormatDuration.h"
#include "app/widgets/Theme.h"

#include <QAction>
#include <QPainter>

namespace {

struct ToolbarTest : PanelFixture {
    WindowToolbar& toolbar() const { return *window->toolbar(); }
    // A key with no stored value reads as true. A false result therefore proves that the switch
    // was written, while a true one is also what an untouched key gives.
    bool stored(const char* key) const { return windowDefaults.boolean(QString::fromLatin1(key)).value_or(true); }
};

}  // namespace

TEST_F(ToolbarTest, TheDecksButtonShowsAndHidesTheDecksAndTheCompactTransport) {
    makeWindow(open("empty", 0));
    window->show();
    ToolbarIconButton* decks = toolbar().decksButton();
    EXPECT_TRUE(decks->isOn());
    EXPECT_EQ(decks->title(), QStringLiteral("Hide Decks"));
    EXPECT_EQ(decks->toolTip(), QStringLiteral("Hide the decks (Ctrl+Alt+D)"));
    EXPECT_FALSE(toolbar().showsTransport());
    EXPECT_FALSE(toolbar().transport()->isVisible());

    decks->click();
    QCoreApplication::processEvents();  // the toolbar lays out its items when it next shows
    EXPECT_FALSE(stored("showsDecks"));
    EXPECT_FALSE(window->decks()->isVisible());
    EXPECT_FALSE(decks->isOn());
    EXPECT_EQ(decks->title(), QStringLiteral("Show Decks"));
    EXPECT_EQ(decks->toolTip(), QStringLiteral("Show the decks (Ctrl+Alt+D)"));
    ASSERT_TRUE(toolbar().transport()->isVisible());
    EXPECT_EQ(toolbar().transport()->readout(), QStringLiteral("0:00 / 0:00"));
    // The readout is refreshed by a timer at 250 ms intervals, four times a second, which runs
    // while the transport is on view.
    EXPECT_TRUE(toolbar().transport()->readoutTimer().isActive());
    EXPECT_EQ(toolbar().transport()->readoutTimer().interval(), 250);
    EXPECT_EQ(toolbar().transport()->playButton()->toolTip(), QStringLiteral("Play (Space)"));

    window->decksAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(stored("showsDecks"));
    EXPECT_EQ(window->decksAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    EXPECT_FALSE(toolbar().transport()->isVisible());
    EXPECT_FALSE(toolbar().transport()->readoutTimer().isActive()) << "the readout stops with its item";
}

TEST_F(ToolbarTest, FitFollowAndImportButtons) {
    makeWindow(open("a"));
    const int fits = window->fitRequest();
    toolbar().fitButton()->click();
    EXPECT_EQ(window->fitRequest(), fits + 1);
    EXPECT_EQ(toolbar().fitButton()->toolTip(), QStringLiteral("Show the whole set"));

    ToolbarIconButton* follow = toolbar().followButton();
    EXPECT_TRUE(follow->isOn());
    EXPECT_EQ(follow->toolTip(), QStringLiteral("Scroll the timeline along with the playhead while playing (F)"));
    follow->click();
    EXPECT_FALSE(stored("followsPlayhead"));
    EXPECT_FALSE(follow->isOn());
    EXPECT_EQ(follow->foreground(), Theme::secondaryText);
    follow->click();
    EXPECT_EQ(follow->foreground(), Theme::playhead);

    // Unbinding the follow key leaves the base text; binding it elsewhere names the new key.
    const Shortcut f = *shortcuts.shortcut(ShortcutAction::followPlayhead);
    // Giving the current key no action leaves following without a shortcut, so the bracketed key
    // drops out of the text. The window is kept throughout, so the tooltip has to follow the
    // settings while it is up.
    shortcuts.setAction(std::nullopt, f);
    EXPECT_EQ(follow->toolTip(), QStringLiteral("Scroll the timeline along with the playhead while playing"));
    const Shortcut altF = *Shortcut::from(Qt::Key_G, Qt::AltModifier);
    shortcuts.add(altF);
    shortcuts.setAction(ShortcutAction::followPlayhead, altF);
    EXPECT_EQ(follow->toolTip(), QStringLiteral("Scroll the timeline along with the playhead while playing (Alt+G)"));

    EXPECT_EQ(toolbar().importButton()->toolTip(), QStringLiteral("Add tracks or folders to the end of the set (Ctrl+I)"));
    toolbar().importButton()->click();
    EXPECT_EQ(chooser->opens.size(), 1u) << "the import panel ran";
}

TEST_F(ToolbarTest, TheMonitorToggleShowsTheDocumentsMonitorMode) {
    SetDocument* loaded = openAudio("a", {"one", "two"});
    makeWindow(loaded);
    window->show();
    MonitorToggle* toggle = toolbar().monitorToggle();
    EXPECT_TRUE(toggle->toolTip().startsWith(QStringLiteral("Monitor mode (M): play, pause and clicks")));
    toggle->click();
    // A checkable Qt button flips its checked state on a click by itself, whatever the document's
    // mode does. Testing isChecked beside isOn shows that the flip is taken back.
    EXPECT_FALSE(toggle->isOn()) << "without a monitor output monitor mode stays off";
    EXPECT_FALSE(toggle->isChecked());

    // A document whose monitor mode switches on.
    bool monitoring = false;
    // The first hook answers whether monitor mode is on, the second switches it. Both work on the
    // local flag, so the mode can go on here without a monitor output.
    window->setMonitorModeHooks({[&](const SetDocument&) { return monitoring; },
                                 [&](SetDocument&, bool on) { monitoring = on; }});
    toggle->click();
    EXPECT_TRUE(monitoring);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(toggle->isChecked());

    // While a track is previewed on the monitor the transport's length is the preview's.
    window->setShowsDecks(false);
    const double set = loaded->layout().duration();
    EXPECT_DOUBLE_EQ(toolbar().transport()->duration(), set);
    loaded->setPreview(loaded->tracks().front());
    ASSERT_TRUE(loaded->previewLayout().has_value());
    const double preview = loaded->previewLayout()->duration();
    EXPECT_LT(preview, set);
    EXPECT_DOUBLE_EQ(toolbar().transport()->duration(), preview);
    EXPECT_TRUE(toolbar().transport()->readout().endsWith(formatDuration(preview)));
    // Changing the flag directly tells the window nothing, hence the explicit refresh. The preview
    // is still set, so the return to the set's length shows that the length depends on the mode as
    // well as on the preview.
    monitoring = false;
    window->refreshToolbar();
    EXPECT_DOUBLE_EQ(toolbar().transport()->duration(), set) << "outside monitor mode the set's length";
}

TEST_F(ToolbarTest, Screenshots) {
    // The main window with the decks hidden, and with the duplicates question up.
    SetDocument* loaded = open("loaded", 0);
    // Stored before the window is made, so the window comes up with the decks hidden instead of
    // being switched afterwards.
    windowDefaults.set(QStringLiteral("showsDecks"), false);
    makeWindow(loaded);
    window->show();
    ASSERT_EQ(window->size(), QSize(1500, 880));
    QCoreApplication::processEvents();
    EXPECT_TRUE(AppTest::matchesReference(window->grab().toImage(), QStringLiteral("main-window-decks-hidden")));

    loaded->setPendingImport(importOf({"Opening Track", "", "Late Night", "Fourth", "Fifth", "Sixth", "Seventh", "New"}, 7));
    ASSERT_NE(alert(), nullptr);
    QCoreApplication::processEvents();
    // The alert is its own window; it is drawn where it lies over the main window.
    QImage composed = window->grab().toImage();
    {
        // The inner block ends the painter before the image is compared, as a QPainter should be
        // finished before its image is used elsewhere.
        QPainter painter(&composed);
        // Both corners are in screen coordinates, so their difference is the place inside the
        // grabbed image. An alert frame at (600, 300) over a window at (100, 50) is drawn at (500,
        // 250).
        const QPoint offset = alert()->frameGeometry().topLeft() - window->geometry().topLeft();
        painter.drawImage(offset, alert()->grab().toImage());
    }
    EXPECT_TRUE(AppTest::matchesReference(composed, QStringLiteral("main-window-duplicates-alert")));
}
