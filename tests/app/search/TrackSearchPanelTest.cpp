// The search panel over a real search model and set library, driven by key clicks offscreen.
#include "SearchFixture.h"
#include "app/search/TrackSearchPanel.h"
#include "app/support/AccessibleCrawl.h"
#include "app/support/AccessibleNames.h"
#include "app/support/AccessibleTextTable.h"
#include "app/support/Screenshot.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

// Puts the overlay over the fixture's search model and set library in a window of its own. Tests
// present the search, act on the panel or its field, and then read the panel, the model or the
// library to see what came of it.
struct TrackSearchPanelTest : SearchFixture {
    QWidget window;
    // Its panel() is null while the search is closed, so the fixture's own panel() may be called
    // only while it is presented.
    std::unique_ptr<TrackSearchOverlay> overlay;
    int sidebarShown = 0;

    void SetUp() override {
        SearchFixture::SetUp();
        window.resize(1100, 700);
        overlay = std::make_unique<TrackSearchOverlay>(window, *search, *library, [this] { ++sidebarShown; });
        window.show();
    }
    // The overlay goes before the window, the model and the library it was built on.
    void TearDown() override { overlay.reset(); }

    TrackSearchPanel& panel() { return *overlay->panel(); }
    void open() {
        search->present();
        ASSERT_NE(overlay->panel(), nullptr);
        // Indexing finishes through the event loop, so the events have to be processed before the
        // rows can be checked.
        ASSERT_TRUE(AppTest::processUntil([&] { return !search->isIndexing(); }));
    }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
        // QTest::keyClick cannot mark a press as auto-repeat, so the event is made by hand.
        // sendEvent() delivers it before returning, which lets a test check the highlight on the
        // next line.
        QKeyEvent press(QEvent::KeyPress, code, modifiers, QString(), repeat);
        QApplication::sendEvent(panel().field(), &press);
    }
    std::optional<std::string> highlightedTitle() {
        // The panel knows its highlight by file, and the title comes from the result with that
        // file. A highlight outside the current results gives no title, just like none at all.
        for (const auto& each : search->results())
            if (panel().highlighted() == each.file()) return each.title();
        return std::nullopt;
    }
};

TEST_F(TrackSearchPanelTest, ListAreaFollowsTheIndexAndTheQuery) {
    search->present();
    ASSERT_NE(overlay->panel(), nullptr);
    EXPECT_EQ(panel().geometry(), window.rect());
    EXPECT_EQ(panel().placeholder(), QStringLiteral("Reading the sets…"));
    ASSERT_TRUE(AppTest::processUntil([&] { return !search->isIndexing(); }));
    EXPECT_TRUE(panel().showsList());
    EXPECT_EQ(panel().footer()->text(), QStringLiteral("3 tracks"));

    QTest::keyClicks(panel().field(), "zzz");
    EXPECT_EQ(search->query(), "zzz");
    EXPECT_EQ(panel().placeholder(), QStringLiteral("No track matches."));
    EXPECT_EQ(panel().footer()->text(), QStringLiteral("0 tracks"));
    EXPECT_EQ(panel().highlighted(), std::nullopt);

    // The query is still "zzz", yet an empty library is reported ahead of a query without matches.
    search->setItems({});
    EXPECT_EQ(panel().placeholder(), QStringLiteral("The sets have no tracks yet."));

    QTest::keyClick(panel().field(), Qt::Key_Escape);
    EXPECT_FALSE(search->isPresented());
    EXPECT_EQ(overlay->panel(), nullptr);

    // Reopened: the query stays in the field and no row is highlighted until something changes.
    search->present();
    EXPECT_EQ(panel().field()->text(), QStringLiteral("zzz"));
    EXPECT_EQ(panel().highlighted(), std::nullopt);
}

TEST_F(TrackSearchPanelTest, RowsShowTheirSetsAndWhetherTheCurrentSetHoldsThem) {
    open();
    const FileUrl third = writeSet("Third.rvm");
    // Copies the item as it is now, so a call after a change picks up the new sets. The title must
    // exist, as the found iterator is dereferenced unchecked.
    const auto find = [&](const std::string& title) {
        return *std::find_if(search->items().begin(), search->items().end(),
                             [&](const auto& each) { return each.title() == title; });
    };
    search->add(find("Alpha"), third);
    const TrackSearchPanel::Row alphaRow = panel().row(find("Alpha"));
    EXPECT_EQ(alphaRow.firstSet, QStringLiteral("Peak"));
    // Three sets hold the track: the first is shown by name and the other two are counted.
    EXPECT_EQ(alphaRow.badge, QStringLiteral("+2"));
    EXPECT_EQ(alphaRow.setsToolTip, QStringLiteral("Peak\nSunrise Warmup\nThird"));
    EXPECT_EQ(alphaRow.tempo, QStringLiteral("123.6"));
    EXPECT_EQ(alphaRow.artist, QStringLiteral("Ann"));
    EXPECT_EQ(alphaRow.previewTitle, QStringLiteral("Preview"));
    EXPECT_EQ(alphaRow.status, TrackSearchPanel::Row::Status::already);
    EXPECT_EQ(alphaRow.statusToolTip, QStringLiteral("Already in “Sunrise Warmup”"));

    const TrackSearchPanel::Row tune = panel().row(find("untitled tune"));
    EXPECT_EQ(tune.title, QStringLiteral("untitled tune"));
    EXPECT_TRUE(tune.artist.isEmpty());
    EXPECT_TRUE(tune.badge.isEmpty());
    EXPECT_EQ(tune.status, TrackSearchPanel::Row::Status::add);
    EXPECT_EQ(tune.statusToolTip, QStringLiteral("Add to “Sunrise Warmup” (↩)"));

    // Browsing "Peak", which holds the song under its other file: still already there.
    library->browse(peak);
    ASSERT_TRUE(settled(*library));
    // Status and tooltip are judged against the current set, which is now the browsed one.
    ASSERT_TRUE(panel().currentSet()->fileURL().isSameFile(peak));
    // The set knows the copy by the tags it read (set here: the fixtures are tags without audio).
    std::vector<Track> tracks = library->browsed()->tracks();
    ASSERT_EQ(tracks.size(), 2u);
    // Neither tag equals "Alpha" or "Ann" exactly: case and outer spaces must not matter for two
    // files to count as the same song.
    tracks[0].tags.title = "alpha";
    tracks[0].tags.artist = " ANN ";
    library->browsed()->setTracks(tracks);
    EXPECT_EQ(panel().row(find("Alpha")).status, TrackSearchPanel::Row::Status::already);
    EXPECT_EQ(panel().row(find("Alpha")).statusToolTip, QStringLiteral("Already in “Peak”"));
    EXPECT_EQ(panel().row(find("Beta")).status, TrackSearchPanel::Row::Status::add);
}

TEST_F(TrackSearchPanelTest, KeysMoveTheHighlightAddAndPreview) {
    open();
    EXPECT_EQ(highlightedTitle(), "untitled tune") << "the finished run highlights the first";
    panel().setHighlighted(std::nullopt);
    key(Qt::Key_Up);
    EXPECT_EQ(highlightedTitle(), "untitled tune") << "Up with no highlight picks the first";
    // From the first of three rows, the plain press goes to the second and the repeated one to the
    // third, "Beta".
    key(Qt::Key_Down);
    key(Qt::Key_Down, Qt::NoModifier, true);
    EXPECT_EQ(highlightedTitle(), "Beta") << "held arrows repeat";
    key(Qt::Key_Down);
    EXPECT_EQ(highlightedTitle(), "Beta") << "Down on the last stays";
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(highlightedTitle(), "untitled tune") << "Up on the first stays";

    // Typing highlights the first result; Return adds it to the current set once, even held.
    QTest::keyClicks(panel().field(), "tune");
    EXPECT_EQ(highlightedTitle(), "untitled tune");
    const std::size_t before = library->loaded()->tracks().size();
    key(Qt::Key_Return);
    key(Qt::Key_Return, Qt::NoModifier, true);
    key(Qt::Key_Return, Qt::NoModifier, true);
    ASSERT_TRUE(AppTest::processUntil([&] { return library->loaded()->tracks().size() > before; }));
    // The wait above ends with the first added track, so this leaves time for a second one to turn
    // up before the exact count.
    AppTest::processFor(0.05);
    EXPECT_EQ(library->loaded()->tracks().size(), before + 1);
    EXPECT_TRUE(search->results()[0].isIn(sunrise));
    EXPECT_TRUE(search->isPresented()) << "adding keeps the search open";

    // Ctrl+Return previews; this track was never analysed, so the set says so.
    QTest::keyClicks(panel().field(), " ");
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(AppTest::processUntil([&] { return library->loaded()->playbackError().has_value(); }));
    EXPECT_EQ(*library->loaded()->playbackError(),
              QStringLiteral("“untitled tune” can be previewed once it is analyzed."));
}

TEST_F(TrackSearchPanelTest, AReturnWithoutHighlightDoesNothing) {
    open();
    QTest::keyClicks(panel().field(), "zzz");
    const std::size_t before = library->loaded()->tracks().size();
    key(Qt::Key_Return);
    key(Qt::Key_Return, Qt::ControlModifier);
    // An add or a preview shows its result only after events are processed, so checking at once
    // would prove nothing.
    AppTest::processFor(0.05);
    EXPECT_EQ(library->loaded()->tracks().size(), before);
    EXPECT_FALSE(library->loaded()->playbackError().has_value());
}

TEST_F(TrackSearchPanelTest, AReturnWithoutACurrentSetDoesNothing) {
    // A library that loaded nothing at start: its last set does not decode.
    overlay.reset();
    search.reset();
    library.reset();
    Files::writeAtomically(path("Broken.rvm"), "not a set");
    setLastSet(path("Broken.rvm").string());
    library = start();
    ASSERT_EQ(library->loaded(), nullptr);
    ASSERT_EQ(library->browsed(), nullptr);
    search = std::make_unique<TrackSearchModel>(*library);
    overlay = std::make_unique<TrackSearchOverlay>(window, *search, *library, [this] { ++sidebarShown; });
    open();
    EXPECT_EQ(panel().currentSet(), nullptr);
    // A row is highlighted, so it is the missing set alone that keeps Return from adding.
    ASSERT_EQ(highlightedTitle(), "untitled tune");
    EXPECT_EQ(panel().row(search->results()[0]).status, TrackSearchPanel::Row::Status::none) << "no add button";

    const auto setsBefore = search->results()[0].sets();
    // The files are compared byte for byte as well, so that a write to a set that is not open
    // would show.
    const std::string sunriseBefore = Files::readAll(sunrise.path());
    const std::string peakBefore = Files::readAll(peak.path());
    key(Qt::Key_Return);
    AppTest::processFor(0.1);
    EXPECT_EQ(search->results()[0].sets(), setsBefore);
    EXPECT_EQ(Files::readAll(sunrise.path()), sunriseBefore);
    EXPECT_EQ(Files::readAll(peak.path()), peakBefore);
    EXPECT_EQ(library->loaded(), nullptr);
    EXPECT_EQ(library->browsed(), nullptr);
    EXPECT_TRUE(search->isPresented()) << "the search stays open";
}

TEST_F(TrackSearchPanelTest, ADragShowsTheSetsSidebarAndCloses) {
    open();
    panel().dragBegan();
    EXPECT_TRUE(search->isPresented()) << "closing waits for the drag to own the file";
    // The close is left to the event loop, which has to run before the sidebar count and the panel
    // are checked.
    AppTest::processFor(0.01);
    EXPECT_EQ(sidebarShown, 1);
    EXPECT_FALSE(search->isPresented());
    EXPECT_EQ(overlay->panel(), nullptr);
}

TEST_F(TrackSearchPanelTest, AClickOnTheDimmedLayerCloses) {
    open();
    // Both clicks go to the panel itself and differ only in position, so the panel has to tell the
    // card from the layer around it.
    QTest::mouseClick(&panel(), Qt::LeftButton, {}, panel().card()->geometry().center());
    EXPECT_TRUE(search->isPresented());
    QTest::mouseClick(&panel(), Qt::LeftButton, {}, QPoint(5, 690));
    EXPECT_FALSE(search->isPresented());
}

TEST_F(TrackSearchPanelTest, OpenPanelScreenshot) {
    open();
    // "Alpha" and "Beta" both contain an a, so Down has a second row to move to.
    QTest::keyClicks(panel().field(), "a");
    key(Qt::Key_Down);
    AppTest::processFor(0.05);
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    // One image pixel for each logical pixel, whatever the screen's scale, so the image stays 1100
    // by 700.
    image.setDevicePixelRatio(1);
    // A new QImage holds undefined pixels, so whatever the window leaves unpainted needs a fixed
    // colour.
    image.fill(Qt::darkGray);
    window.render(&image);
    EXPECT_TRUE(AppTest::matchesReference(image, QStringLiteral("track-search-panel")));
}

// What a screen reader with word echo asks while the user types into the search field: every
// offset at every boundary is answered (in a forked child, each call bounded), and the field
// is named by its prompt. The open panel answers every question about every object of it.
TEST_F(TrackSearchPanelTest, TheSearchAnswersScreenReaders) {
    QAccessible::setActive(true);
    open();
    QTest::keyClicks(panel().field(), "Drift");
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(panel().field());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("Search all sets by title, artist, genre, key, BPM…"));
    int start = 0, end = 0;
    // This runs in the child, so failures go through the log: a failed EXPECT in there, or a value
    // left in start and end, would not reach this process.
    const AppTest::BoundedRun echo = AppTest::runBounded([&](AppTest::CallLog& log) {
        log.call("textAtOffset(5, word) of \"Drift\"");
        const QString word = field->textInterface()->textAtOffset(5, QAccessible::WordBoundary, &start, &end);
        // Offset 5 lies behind the last of the five letters, where there is no word, so the answer
        // is an empty range at 5.
        if (!word.isEmpty() || start != 5 || end != 5) log.fail("at the end of \"Drift\": \"" + word + "\"");
        log.call("textBeforeOffset(5, word) of \"Drift\"");
        const QString before = field->textInterface()->textBeforeOffset(5, QAccessible::WordBoundary, &start, &end);
        if (before != QStringLiteral("Drift")) log.fail("before the end of \"Drift\": \"" + before + "\"");
    });
    EXPECT_EQ(echo.fault, "");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(echo.failures.empty()) << echo.failures.front();
    for (const AppTest::TextCase& c : AppTest::textCases()) {
        if (c.text.contains(QLatin1Char('\n'))) continue;
        panel().field()->setText(c.text);
        const std::vector<std::string> faults = AppTest::askEveryOffset(field, c);
        EXPECT_TRUE(faults.empty()) << c.name << ": " << faults.front();
    }

    QTest::keyClicks(panel().field(), "a");
    const AppTest::BoundedRun run = AppTest::crawlBounded({{QAccessible::queryAccessibleInterface(&window), "window"}});
    // Compared with an empty list instead of asking empty(), so that a failure prints the names.
    EXPECT_EQ(AppTest::misnamedControls(&window), std::vector<std::string>{}) << "every control the keyboard reaches is named by its label";
    EXPECT_EQ(AppTest::blankCells(&window), std::vector<std::string>{}) << "no cell is blank";
    EXPECT_EQ(run.fault, "");
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
}
