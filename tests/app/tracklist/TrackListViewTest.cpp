/*
 * Tests the track list from the outside: the view with its header and placeholder, the table and
 * its model, the drag pictures and what screen readers are told. Typically a test opens a real
 * document, gives it tracks and passes it to TrackListView::setDocument, whose second argument
 * says whether this is the loaded set. It then acts on one side, document or widgets, and checks
 * the other. Cell values are read straight after a change, while imports, scroll positions and
 * rating work need the event loop and are waited for with the AppTest helpers.
 */
#include "TrackListFixture.h"

#include "app/decks/EnergyCurve.h"
#include "app/support/Screenshot.h"
#include "app/tracklist/ColumnHeader.h"
#include "app/tracklist/EmptySetPlaceholder.h"
#include "app/tracklist/TrackDragPreview.h"
#include "app/tracklist/TrackColumns.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/Theme.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QDrag>
#include <QDragEnterEvent>
#include <QItemSelection>

namespace {

// Flattens one menu level for comparison. Separators become "-", so their places are checked too;
// a submenu appears by its title only and has to be passed in separately.
std::vector<QString> texts(const QMenu& menu) {
    std::vector<QString> result;
    for (const QAction* action : menu.actions()) result.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// The first action with exactly this text, or null. Counts are part of the text, as in "Remove 3
// Tracks".
QAction* item(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

// A track table whose drag can be started by the test.
struct DraggingTable final : TrackTable {
    using TrackTable::startDrag;
    using TrackTable::TrackTable;
};

// One pixel of exactly this colour is enough. A null pixmap has no pixels and gives false, so
// "does not hold the colour" alone does not prove that there is a picture.
bool holdsColor(const QPixmap& pixmap, const QColor& color) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) return true;
    return false;
}

}  // namespace

TEST_F(TrackListFixture, HeaderSumsUpTheSet) {
    SetDocument& document = open("Friday.rvm");
    TrackListView view;
    view.setDocument(&document, true);
    EXPECT_EQ(view.nameLabel()->text(), "Friday");
    EXPECT_EQ(view.summaryLabel()->text(), "Empty set");
    // The view is never shown in this test, so isVisible() would be false for everything;
    // isVisibleTo() tells whether the widget would appear along with the view.
    EXPECT_FALSE(view.energyCurve()->isVisibleTo(&view));
    EXPECT_TRUE(view.placeholder()->isVisibleTo(&view));
    EXPECT_EQ(EmptySetPlaceholder::title(), "Drop tracks or folders here");

    // Three tracks of 32 bars at 120 BPM lie end to end: 96 bars, 192 seconds.
    std::vector<Track> three = tracks(3);
    // At 120 BPM a bar of four beats lasts 2 s, so 32 bars take up exactly the 64 s of the file.
    // With no overlap the three add up to 192 s, shown as 3:12.
    for (Track& track : three) {
        track.headerDuration = 64;
        track.entry.cueInBar = 0;
        track.entry.cueOutBar = 32;
        track.entry.overlapBars = 0;
    }
    document.setTempo(std::optional<double>(120));
    document.setTracks(three);
    ASSERT_EQ(document.layout().totalBars(), 96);
    EXPECT_EQ(view.summaryLabel()->text(), "3 tracks · 3:12");
    EXPECT_FALSE(view.placeholder()->isVisibleTo(&view));
    EXPECT_FALSE(view.energyCurve()->isVisibleTo(&view)) << "no track has an energy";

    // The second track is still being analysed and the third has a finished analysis with an
    // energy; the first has neither, which gives the curve one known value among three.
    three[1].status = Track::Status::analyzing();
    TrackAnalysis analysed;
    analysed.grid.bpm = 120;
    analysed.duration = 64;
    analysed.detectedEnergy = 6;
    three[2].analysis = std::make_shared<const TrackAnalysis>(analysed);
    document.setTracks(three);
    // The first 16 characters run up to and including the space after the time. Together with the
    // check of the ending this leaves open what the summary shows in between.
    EXPECT_EQ(view.summaryLabel()->text().left(16), "3 tracks · 3:12 ");
    EXPECT_TRUE(view.summaryLabel()->text().endsWith(" · analyzing 1…")) << view.summaryLabel()->text().toStdString();
    EXPECT_TRUE(view.energyCurve()->isVisibleTo(&view));
    // One entry per track in set order, with an empty one where the energy is unknown, so
    // positions in the curve match positions in the set.
    EXPECT_EQ(view.energyCurve()->energies(), (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt, 6}));
    EXPECT_EQ(view.energyCurve()->playedCount(), 0);

    // The "Load" button only for a set that is not the loaded one.
    EXPECT_FALSE(view.loadButton()->isVisibleTo(&view));
    int loads = 0;
    view.load = [&] { ++loads; };
    // The same document again, now as a set that is not loaded: only the flag differs.
    view.setDocument(&document, false);
    ASSERT_TRUE(view.loadButton()->isVisibleTo(&view));
    view.loadButton()->click();
    EXPECT_EQ(loads, 1);
    view.setDocument(&document, true);
    EXPECT_FALSE(view.loadButton()->isVisibleTo(&view));
}

TEST_F(TrackListFixture, PaneTogglesFollowTheirSettings) {
    SetDocument& document = open();
    TrackListView view;
    bool sidebar = false;
    // A getter and a setter over a local variable. The view has no other way to learn the value,
    // so the title after the click shows that the toggle reads the setting again once it has
    // written it.
    view.showsSidebar = {[&] { return sidebar; }, [&](bool shows) { sidebar = shows; }};
    view.setDocument(&document, true);
    EXPECT_EQ(view.sidebarToggle()->title(), "Show Sets");
    EXPECT_EQ(view.sidebarToggle()->toolTip(), "Show your sets and groups (Ctrl+Meta+S)");
    view.sidebarToggle()->click();
    EXPECT_TRUE(sidebar);
    EXPECT_EQ(view.sidebarToggle()->title(), "Hide Sets");
    EXPECT_EQ(view.sidebarToggle()->tint(), Theme::accent);
    // This test binds nothing to the visuals toggle, which then offers to show its pane.
    EXPECT_EQ(view.visualsToggle()->toolTip(), "Show the VFX output and its effect (Ctrl+Meta+V)");
}

TEST_F(TrackListFixture, DropOnThePlaceholderAppendsLocalFiles) {
    SetDocument& document = open();
    TrackListView view;
    view.setDocument(&document, true);
    const FileUrl file = kicks(124, "dropped");
    // One local file and one web link in the same drop; only the first may become a track.
    auto data = urls({QUrl::fromLocalFile(QString::fromStdString(file.path())), QUrl(QStringLiteral("https://example.com/a.mp3"))});
    view.dropOnPlaceholder(*data);
    // The import runs after dropOnPlaceholder has returned, so the track is waited for.
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 1; }, 30));
    EXPECT_TRUE(document.tracks()[0].entry.file.isSameFile(file));
    // The wait above ends at the first track. These further events give a wrongly accepted second
    // one the time to turn up.
    AppTest::processFor(0.2);
    EXPECT_EQ(document.tracks().size(), 1u) << "the web link is never fetched";
    EXPECT_FALSE(view.placeholder()->isVisibleTo(&view));
    EXPECT_TRUE(settle(document));
}

TEST_F(TrackListFixture, ModelFollowsTheDocumentWithoutResets) {
    SetDocument& document = open();
    TrackListView view;
    view.setDocument(&document, true);
    document.setTempo(std::optional<double>(126));
    // Two tracks with a known tempo and one without an analysis, whose tempo cell stays empty.
    document.setTracks({analysed("a.mp3", 120, 200, "A"), analysed("b.mp3", 128, 200, "B"), track("c.m4a", "C")});
    TrackListModel& model = *view.model();
    ASSERT_EQ(model.rowCount(), 3);
    const auto cell = [&](int row, int column) { return model.data(model.index(row, column)).toString(); };
    // The set tempo over the track's own: 126 / 120 is +5.0%, and 126 / 128 further down is -1.6%.
    EXPECT_EQ(cell(0, TrackColumns::bpm), "+5.0% 120.0");
    EXPECT_FALSE(model.row(0).tempo->highlighted);
    EXPECT_EQ(cell(1, TrackColumns::bpm), "-1.6% 128.0");
    EXPECT_EQ(cell(2, TrackColumns::bpm), "");
    EXPECT_EQ(model.data(model.index(0, TrackColumns::bpm), Qt::ToolTipRole).toString(), "Stretched +5.0% to the set tempo");
    EXPECT_FALSE(model.data(model.index(2, TrackColumns::rating)).isValid()) << "an .m4a has no stars";

    // The spies start after the first fill, so they count only what the following changes cause.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    document.setTempo(std::optional<double>(128));
    // 128 / 120 is +6.7%, which is highlighted, whereas +5.0% above was not.
    EXPECT_EQ(cell(0, TrackColumns::bpm), "+6.7% 120.0");
    EXPECT_TRUE(model.row(0).tempo->highlighted);
    // One signal covers both rows: its first argument is the top left index, its second the bottom
    // right. Row 2 has no tempo to show and stays outside the range.
    EXPECT_EQ(changes.count(), 1) << "rows 0 and 1 changed together";
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changes.at(0).at(1).toModelIndex().row(), 1);

    std::vector<Track> next = document.tracks();
    // A B C becomes A D B C and then A D C, so B gives way to D in one update. The model has to
    // report that as one insertion and one removal, since a reset would make views drop their
    // selection and current row.
    next.insert(next.begin() + 1, track("d.mp3", "D"));
    next.erase(next.begin() + 2);
    document.setTracks(next);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(model.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model.row(row).id, document.tracks()[std::size_t(row)].id());
        // Positions count from 1 and have to be right for the rows after the change as well.
        EXPECT_EQ(model.row(row).position, row + 1);
    }
}

TEST_F(TrackListFixture, StarsStepTheRatingThroughTheDocument) {
    SetDocument& document = open();
    const FileUrl file = kicks(120, "rated");
    Track rated = track("rated.wav", "Rated");
    // A real audio file stands behind the track, because the test ends by waiting for the
    // document's rating work and checking that it met no error.
    rated.entry.file = file;
    rated.tags.rating = 2;
    document.setTracks({rated});
    TrackListView view;
    view.resize(900, 200);
    view.setDocument(&document, true);
    // The table has to be laid out before visualRect gives a cell that can be clicked.
    view.show();
    TrackTable& table = *view.table();
    const QRect cell = table.visualRect(table.model()->index(0, TrackColumns::rating));
    // The rating starts at 2 and goes to 3; the next click wraps round to 0. The second click
    // lands 12 pixels beside the first, so it is not the spot hit that sets the number of stars.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(document.tracks()[0].tags.rating, 3);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center() + QPoint(12, 0));
    EXPECT_EQ(document.tracks()[0].tags.rating, 0) << "the whole cell is the button";
    bool done = false;
    // The coroutine reaches its captures through this lambda object, so the lambda is a named
    // variable that lives on until the wait below is over.
    auto waiting = [&]() -> QCoro::Task<> {
        co_await document.ratingsIdle();
        done = true;
    };
    auto task = waiting();
    ASSERT_TRUE(AppTest::processUntil([&] { return done; }, 30));
    EXPECT_EQ(document.ratingError(), std::nullopt);
}

TEST_F(TrackListFixture, ContextMenuActsOnItsIDs) {
    SetDocument& document = open();
    document.setTracks(tracks(4));
    TrackListView view;
    view.setDocument(&document, true);
    // Looks the ID up by the track's place at the time of the call, so the same number can mean
    // another track after a move.
    const auto id = [&](int i) { return document.tracks()[std::size_t(i)].id(); };

    // Without tracks there is no menu at all, not an empty one.
    EXPECT_EQ(view.menu({}), nullptr);
    // The caller owns the menu, hence the unique_ptr.
    std::unique_ptr<QMenu> one(view.menu({id(1)}));
    ASSERT_NE(one, nullptr);
    // A single track gets the playhead entry, and the order submenu covers the whole set. With
    // several tracks the playhead entry is gone and the submenu orders just those, with their
    // number in its title.
    EXPECT_EQ(texts(*one), (std::vector<QString>{"Move Playhead to Track Start", "-", "Move to Start", "Move to End",
                                                 "Order Set", "-", "Show in File Manager", "-", "Remove Track"}));
    QMenu* order = item(*one, "Order Set")->menu();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(texts(*order), (std::vector<QString>{"By Set Curve", "By Energy, Rising", "By Energy, Falling", "By Key", "By BPM"}));
    EXPECT_EQ(item(*one, "Remove Track")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));

    std::unique_ptr<QMenu> three(view.menu({id(0), id(2), id(3)}));
    EXPECT_EQ(texts(*three), (std::vector<QString>{"Move to Start", "Move to End", "Order 3 Tracks", "-",
                                                   "Show in File Manager", "-", "Remove 3 Tracks"}));
    // The action carries the files of its tracks as data, in set order, so they can be checked
    // without opening a file manager.
    EXPECT_EQ(item(*three, "Show in File Manager")->data().value<QList<QUrl>>(),
              (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(path("t1.mp3").string())),
                           QUrl::fromLocalFile(QString::fromStdString(path("t3.mp3").string())),
                           QUrl::fromLocalFile(QString::fromStdString(path("t4.mp3").string()))}));
    // Tracks 1, 3 and 4 go to the front and keep their order among themselves, which leaves Track
    // 2 last.
    item(*three, "Move to Start")->trigger();
    EXPECT_EQ(titles(document), (std::vector<std::string>{"Track 1", "Track 3", "Track 4", "Track 2"}));
    // The menu was made before the move and still means the same tracks. Had it kept rows 0, 2 and
    // 3, it would now remove Tracks 1, 4 and 2 and leave Track 3.
    item(*three, "Remove 3 Tracks")->trigger();
    EXPECT_EQ(titles(document), (std::vector<std::string>{"Track 2"}));
    EXPECT_EQ(document.undoStack()->undoText(), "Remove Tracks");
}

TEST_F(TrackListFixture, DoubleClickPlaysOrGoesThroughPlayOrPreview) {
    SetDocument& document = open();
    document.setTracks(tracks(3));
    // Records the commands sent to it, so the test can tell playing in the loaded set from a call
    // of playOrPreview.
    auto player = std::make_shared<RecordingPlayer>();
    document.setPlayer(player);
    TrackListView view;
    std::vector<std::pair<std::string, std::int64_t>> previews;
    view.playOrPreview = [&](const Track& track, const PlacedEntry& placed) {
        previews.emplace_back(track.title(), placed.startBar);
    };
    const auto id = [&](int i) { return document.tracks()[std::size_t(i)].id(); };

    // For a set that is not loaded the action goes to playOrPreview, but only with exactly one
    // track that the document knows: two IDs, an unknown one and none do nothing.
    view.setDocument(&document, false);
    view.primaryAction({id(0), id(1)});
    view.primaryAction({Uuid::random()});
    view.primaryAction({});
    EXPECT_TRUE(previews.empty());
    view.primaryAction({id(1)});
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].first, "Track 2");
    // The callback gets the track's place in the layout along with the track, here the start bar
    // of the second entry.
    EXPECT_EQ(previews[0].second, document.layout().entries[1].startBar);
    EXPECT_TRUE(player->commands.empty());

    // In the loaded set the same action goes to the player, and the number of previews stays at 1.
    view.setDocument(&document, true);
    view.primaryAction({id(2)});
    EXPECT_EQ(previews.size(), 1u);
    // Searches the whole record, as the player may have received other commands besides this one.
    const bool played = std::any_of(player->commands.begin(), player->commands.end(), [](const PlayerCommand& command) {
        return std::holds_alternative<PlayerCommand::PlayFrom>(command.value);
    });
    EXPECT_TRUE(played);

    // A real double-click hands over the row under the pointer.
    view.setDocument(&document, false);
    view.resize(900, 200);
    view.show();
    TrackTable& table = *view.table();
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(table.model()->index(0, TrackColumns::title)).center());
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[1].first, "Track 1");
}

TEST_F(TrackListFixture, DraggedRowsMoveAsOneReorderStep) {
    SetDocument& document = open();
    document.setTracks(tracks(5));
    TrackListView view;
    view.setDocument(&document, true);
    TrackListModel& model = *view.model();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Two cells in different columns: the drag stands for their rows, 1 and 3, with one URL for
    // each.
    std::unique_ptr<QMimeData> drag(model.mimeData({model.index(1, 0), model.index(3, 2)}));
    EXPECT_EQ(drag->urls().size(), 2);
    ASSERT_TRUE(model.canDropMimeData(drag.get(), Qt::CopyAction, 0, 0, {}));
    // Dropped before row 0, Tracks 2 and 4 go to the front in their old order. The action is a
    // copy, yet the tracks are moved, within the document and as a single undo step.
    ASSERT_TRUE(model.dropMimeData(drag.get(), Qt::CopyAction, 0, 0, {}));
    EXPECT_EQ(titles(document), (std::vector<std::string>{"Track 2", "Track 4", "Track 1", "Track 3", "Track 5"}));
    EXPECT_EQ(document.undoStack()->count(), 1);
    EXPECT_EQ(document.undoStack()->undoText(), "Reorder");
    EXPECT_EQ(resets.count(), 0);
    // The rows have to match the document one by one, as no reset has rebuilt them.
    for (int row = 0; row < 5; ++row) EXPECT_EQ(model.row(row).id, document.tracks()[std::size_t(row)].id());
    document.undoStack()->undo();
    EXPECT_EQ(titles(document), (std::vector<std::string>{"Track 1", "Track 2", "Track 3", "Track 4", "Track 5"}));

    // Another table's rows are not a reorder here: they are files to import.
    TrackListModel other(&document);
    std::unique_ptr<QMimeData> foreign(other.mimeData({other.index(0, 0)}));
    // Without its URLs this drag has nothing to import. What is left came from another model, so
    // it is refused although both models show the same document.
    foreign->removeFormat(QStringLiteral("text/uri-list"));
    EXPECT_FALSE(model.dropMimeData(foreign.get(), Qt::CopyAction, 0, 0, {}));
    EXPECT_EQ(document.undoStack()->count(), 1);
}

TEST_F(TrackListFixture, FilesDroppedBetweenRowsImportThere) {
    SetDocument& document = open();
    document.setTracks(tracks(4));
    TrackListView view;
    view.setDocument(&document, true);
    const FileUrl first = kicks(122, "first");
    const FileUrl second = kicks(126, "second");
    auto drop = urls({QUrl::fromLocalFile(QString::fromStdString(first.path())), QUrl(QStringLiteral("http://example.com/x.mp3"))});
    // Row 2 with no parent index means the gap before the third row, so the new track ends up at
    // index 2. The web link in the drop adds nothing.
    ASSERT_TRUE(view.model()->dropMimeData(drop.get(), Qt::CopyAction, 2, 0, {}));
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 5; }, 30));
    EXPECT_TRUE(document.tracks()[2].entry.file.isSameFile(first));

    // Dropped on a row (the position the view reports for its middle): before that row.
    auto onRow = urls({QUrl::fromLocalFile(QString::fromStdString(second.path()))});
    // Qt reports a drop on an item as row -1 and column -1 with that item as parent. The second
    // file takes index 1 and moves the one imported before from 2 to 3.
    ASSERT_TRUE(view.model()->dropMimeData(onRow.get(), Qt::CopyAction, -1, -1, view.model()->index(1, 0)));
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 6; }, 30));
    EXPECT_TRUE(document.tracks()[1].entry.file.isSameFile(second));
    EXPECT_TRUE(settle(document));
}

TEST_F(TrackListFixture, SplitFilesShowTheBarsOfEachPart) {
    SetDocument& document = open();
    Track whole = analysed("long.mp3", 124, 400, "Long");
    // A copy has the same file and needs an ID of its own to count as a second entry of the set.
    // The other track between the two shows that parts need not be neighbours.
    Track part = whole;
    part.entry.id = Uuid::random();
    document.setTracks({whole, track("other.mp3", "Other"), part});
    TrackListView view;
    view.setDocument(&document, true);
    const TrackListModel& model = *view.model();
    const SetLayout layout = document.layout();
    ASSERT_TRUE(model.row(0).part.has_value());
    // The range shown comes from the layout, so it is the bars as placed in the set.
    EXPECT_EQ(*model.row(0).part, std::pair(layout.entries[0].cueInBar, layout.entries[0].cueOutBar));
    EXPECT_EQ(*model.row(2).part, std::pair(layout.entries[2].cueInBar, layout.entries[2].cueOutBar));
    EXPECT_FALSE(model.row(1).part.has_value());
    EXPECT_EQ(model.data(model.index(0, TrackColumns::title), Qt::ToolTipRole).toString(), "Part of a split track");

    // Once only one entry of the file is left it is no longer a part. Row 0 changes here although
    // its own track did not.
    document.remove({part.id()});
    EXPECT_FALSE(model.row(0).part.has_value());

    // The same tracks in the same order, one now on the other's file: both show their bars,
    // and lose them again when it goes back to its own.
    std::vector<Track> sameFile = document.tracks();
    const Track other = sameFile[1];
    // Only the file of the second track changes, not the IDs or their order. Row 0 has to be
    // refreshed as well, because whether it is a part depends on the files of the other rows.
    sameFile[1].entry.file = whole.entry.file;
    document.setTracks(sameFile);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(model.row(0).part.has_value());
    EXPECT_TRUE(model.row(1).part.has_value());
    sameFile[1] = other;
    document.setTracks(sameFile);
    EXPECT_FALSE(model.row(0).part.has_value());
    EXPECT_FALSE(model.row(1).part.has_value());
}

TEST_F(TrackListFixture, ScrollPositionIsRememberedPerSetFile) {
    SetDocument& first = open("first.rvm");
    SetDocument& second = open("second.rvm");
    first.setTracks(tracks(60));
    second.setTracks(tracks(60));
    TrackListView view;
    view.resize(900, 300);
    view.setDocument(&first, true);
    view.show();
    // The scroll memory takes hold only after some events. A position set earlier would not be a
    // fair start for the test, so each switch of documents waits for isInstalled() first.
    ASSERT_TRUE(AppTest::processUntil([&] { return first.fileURL() == view.document()->fileURL() && view.scrollMemory()->isInstalled(); }));
    view.table()->verticalScrollBar()->setValue(700);

    view.setDocument(&second, false);
    ASSERT_TRUE(AppTest::processUntil([&] { return view.scrollMemory()->isInstalled(); }));
    // The positions outlive a view, so the fixture clears them before each test; otherwise a set
    // of the same file name could start elsewhere.
    EXPECT_EQ(view.table()->verticalScrollBar()->value(), 0) << "a set seen for the first time starts at the top";

    view.setDocument(&first, true);
    ASSERT_TRUE(AppTest::processUntil([&] { return view.scrollMemory()->isInstalled(); }));
    EXPECT_EQ(view.table()->verticalScrollBar()->value(), 700);

    // Tracks removed meanwhile: as far down as the table goes now.
    view.setDocument(&second, false);
    std::vector<Track> fewer = first.tracks();
    // Half the rows. At 26 pixels each, the height the screenshot test reckons with, 30 rows make
    // 780 pixels, and less than that can be scrolled once the visible part is taken off.
    fewer.resize(30);
    first.setTracks(fewer);
    view.setDocument(&first, true);
    ASSERT_TRUE(AppTest::processUntil([&] { return view.scrollMemory()->isInstalled(); }));
    QScrollBar& bar = *view.table()->verticalScrollBar();
    // Both bounds give the last check its meaning: above 0 there is something to scroll, and below
    // 700 the remembered position is out of reach, so the bar has to stop at its end.
    EXPECT_GT(bar.maximum(), 0);
    EXPECT_LT(bar.maximum(), 700);
    EXPECT_EQ(bar.value(), bar.maximum());

    // A moved set file is a new set to the memory.
    view.setDocument(&second, false);
    // Renamed while the other set is on show. The tracks stay the same, yet the position belongs
    // to the file URL, so the list starts at the top.
    first.setFileURL(FileUrl::fromPath(path("moved.rvm").string()));
    view.setDocument(&first, true);
    ASSERT_TRUE(AppTest::processUntil([&] { return view.scrollMemory()->isInstalled(); }));
    EXPECT_EQ(view.table()->verticalScrollBar()->value(), 0);
}

TEST_F(TrackListFixture, NewSingleSelectionsAreScrolledIntoView) {
    SetDocument& document = open();
    document.setTracks(tracks(60));
    TrackListView view;
    view.resize(900, 300);
    view.setDocument(&document, true);
    view.show();
    TrackTable& table = *view.table();
    QScrollBar& bar = *table.verticalScrollBar();
    ASSERT_TRUE(AppTest::processUntil([&] { return view.scrollMemory()->isInstalled(); }));
    const auto id = [&](int i) { return document.tracks()[std::size_t(i)].id(); };
    // True only when the row lies inside the viewport with its whole height.
    const auto visible = [&](int row) {
        const int top = table.rowViewportPosition(row);
        return top >= 0 && top + table.rowHeight(row) <= table.viewport()->height();
    };

    document.setSelection({id(40), id(50)});
    // Scrolling may follow the selection with a delay, so events run for a moment before the test
    // concludes that nothing moved.
    AppTest::processFor(0.05);
    EXPECT_EQ(bar.value(), 0) << "several tracks scroll nothing";
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 2);

    // One new track far below the visible part has to be brought into view.
    document.setSelection({id(45)});
    ASSERT_TRUE(AppTest::processUntil([&] { return visible(45); }));
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 1);

    // The same selection is not revealed again; a visible row scrolls nothing.
    bar.setValue(0);
    document.setSelection({id(45)});
    AppTest::processFor(0.05);
    EXPECT_EQ(bar.value(), 0);
    // A new single selection, but row 2 is already visible at the top, so the position stays at 0.
    document.setSelection({id(2)});
    AppTest::processFor(0.05);
    EXPECT_EQ(bar.value(), 0);
    document.setSelection({});
    AppTest::processFor(0.05);
    EXPECT_EQ(bar.value(), 0);

    // A click in the table selects through the document.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(table.model()->index(3, TrackColumns::title)).center());
    EXPECT_EQ(document.selection(), (std::set<Uuid>{id(3)}));
}

TEST_F(TrackListFixture, FiveTrackListScreenshot) {
    SetDocument& document = open("Friday Night.rvm");
    document.setTempo(std::optional<double>(124));
    // One line of the picture. A bpm of 0 stands for a track without an analysis, and empty
    // strings for tags that are not set.
    struct Row {
        const char* file;
        const char* title;
        const char* artist;
        const char* genre;
        std::optional<CamelotKey> key;
        std::optional<std::int64_t> energy;
        double bpm;
        std::int64_t rating;
        Track::Status status;
    };
    // Chosen to show many looks at once: ready, analysing and failed tracks, missing tags, each
    // rating from 0 to 3, and tempos from well above the set's 124 BPM (132) to almost equal to it
    // (124.02).
    const Row rows[] = {
        {"a.mp3", "Opening Lights", "Mara Vell", "Deep House", CamelotKey{8, CamelotKey::Mode::minor}, 4, 122, 2,
         Track::Status::ready()},
        {"b.flac", "Harbour Echoes", "The Quiet Lines", "Progressive", CamelotKey{9, CamelotKey::Mode::minor}, 6, 124, 3,
         Track::Status::ready()},
        {"c.m4a", "Midnight Signal", "Oskar Brandt", "Techno", CamelotKey{9, CamelotKey::Mode::major}, 8, 132, 0,
         Track::Status::ready()},
        {"d.wav", "Glass Garden", "", "", std::nullopt, std::nullopt, 0, 0, Track::Status::analyzing()},
        {"e.mp3", "Last Ferry", "Ines Carvalho", "Melodic", CamelotKey{10, CamelotKey::Mode::minor}, 5, 124.02, 1,
         Track::Status::failed("The file could not be decoded.")},
    };
    std::vector<Track> made;
    for (const Row& row : rows) {
        // The member function needs `this->` because the variable being declared here is also
        // called `track` and hides it.
        Track track = row.bpm > 0 ? analysed(row.file, row.bpm, 300, row.title) : this->track(row.file, row.title);
        if (*row.artist) track.tags.artist = row.artist;
        if (*row.genre) track.tags.genre = row.genre;
        track.tags.key = row.key;
        track.tags.energy = row.energy;
        track.tags.rating = row.rating;
        track.status = row.status;
        // Without an analysis the time can come only from the file header; 241 s is 4:01.
        if (row.bpm == 0) track.headerDuration = 241;
        made.push_back(std::move(track));
    }
    document.setTracks(made);
    document.setSelection({document.tracks()[1].id()});
    TrackListView view;
    view.setDocument(&document, true);
    // High enough for five rows of 26 pixels below the column header, so no row is cut off or
    // scrolled.
    view.resize(1000, 30 + 1 + ColumnHeader::height + 5 * 26 + 8);
    view.show();
    AppTest::processFor(0.05);
    // The view is painted into an image of fixed format and pixel ratio instead of being grabbed
    // from the screen, which keeps the size of the picture the same on any display.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    view.render(&image);
    EXPECT_TRUE(AppTest::matchesReference(image, QStringLiteral("track-list-five-tracks")));
}

TEST_F(TrackListFixture, PlaceholderLightensUnderADragOfFiles) {
    SetDocument& document = open();
    TrackListView view;
    view.setDocument(&document, true);
    EmptySetPlaceholder& placeholder = *view.placeholder();
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    // The events are made by hand and sent straight to the widget, so no real drag is needed. They
    // only point to the mime data, which therefore has to outlive them.
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&placeholder, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(placeholder.isDropTargeted());

    // The file does not exist: accepting the drag depends on the kind of data and not on the disk.
    auto files = urls({QUrl::fromLocalFile(QStringLiteral("/music/a.mp3"))});
    QDragEnterEvent entered(QPoint(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&placeholder, &entered);
    EXPECT_TRUE(entered.isAccepted());
    EXPECT_TRUE(placeholder.isDropTargeted());
    // Leaving without a drop has to take the highlight back.
    QDragLeaveEvent left;
    QCoreApplication::sendEvent(&placeholder, &left);
    EXPECT_FALSE(placeholder.isDropTargeted());
}

TEST_F(TrackListFixture, DragPicturesAndHeaderHelp) {
    const QString longTitle = QStringLiteral("An Extremely Long Title That Never Ends Before The Edge Of The Plate");
    TrackDragPreview bare(std::nullopt, longTitle, std::nullopt);
    // A title that is too long is cut and ends in an ellipsis character (U+2026).
    EXPECT_TRUE(bare.shownTitle().endsWith(QChar(0x2026))) << bare.shownTitle().toStdString();
    EXPECT_EQ(bare.shownArtist(), "");
    EXPECT_EQ(bare.height(), 34);
    // The sum is 280, the greatest width a long title may lead to.
    EXPECT_LE(bare.width(), 8 + 36 + 8 + 220 + 8);
    // At a scale of 2 the pixmap has twice the pixels, 34 * 2 = 68 in height, and carries the
    // ratio so that it is drawn at its normal size.
    const QPixmap picture = TrackDragPreview::render(CamelotKey{8, CamelotKey::Mode::minor}, "Short", QString("Artist"), 2);
    EXPECT_EQ(picture.devicePixelRatio(), 2);
    EXPECT_EQ(picture.height(), 68);

    SetDocument& document = open();
    document.setTracks(tracks(3));
    TrackListView view;
    view.resize(900, 200);
    view.setDocument(&document, true);
    // Three dragged rows stack 6 points apart.
    const QPixmap stacked = view.table()->dragPixmap({0, 1, 2});
    // Two steps of 6 points below the first plate of 34 give 46.
    EXPECT_EQ(stacked.deviceIndependentSize().height(), 34 + 12);

    // A row whose file gives no picture keeps its own look where it lies; the others start at
    // the pointer's x, the first centred on its row's middle, the third 12 points lower.
    TrackTable& table = *view.table();
    const FileUrl second = table.trackModel().row(1).file;
    const QSize plate(100, 34);
    // Plain plates in place of the real previews, red for the first row and blue for the third, so
    // a single pixel tells which one lies there. The second row returns nothing and falls back to
    // its own look.
    table.dragImage = [&](const FileUrl& file, qreal scale) -> std::optional<QPixmap> {
        if (file == second) return std::nullopt;
        QPixmap image(plate * scale);
        image.setDevicePixelRatio(scale);
        image.fill(file == table.trackModel().row(0).file ? Qt::red : Qt::blue);
        return image;
    };
    const QRect firstRow = table.visualRect(table.model()->index(0, 0));
    const QPoint pointer(40, firstRow.top() + 5);
    const TrackTable::DragPicture dragged = table.dragPicture({0, 1, 2}, pointer);
    const QImage composed = dragged.pixmap.toImage();
    const qreal ratio = dragged.pixmap.devicePixelRatio();
    // The hot spot is the pointer's place inside the picture in logical points. Adding it and
    // multiplying by the ratio gives the pixel.
    const auto at = [&](QPointF relative) {  // the colour at a point relative to the pointer
        return composed.pixelColor(((relative + QPointF(dragged.hotSpot)) * ratio).toPoint());
    };
    // The middle of the first row as seen from the pointer. With rows of 26 points and the pointer
    // 5 below the top, that is 13 - 5 = 8.
    const qreal anchorY = firstRow.top() + firstRow.height() / 2.0 - pointer.y();
    // A plate of 34 reaches 17 points up and down from its centre, so 16 on either side is just
    // inside it.
    EXPECT_EQ(at(QPointF(1, anchorY - 16)), QColor(Qt::red)) << "the first plate is centred on its row";
    EXPECT_EQ(at(QPointF(1, anchorY + 16)), QColor(Qt::red));
    EXPECT_EQ(at(QPointF(-1, anchorY)).alpha(), 0) << "plates start at the pointer";
    // The third plate ends at anchorY + 12 + 17: a point above that edge is still blue, a point
    // below it is not.
    EXPECT_EQ(at(QPointF(1, anchorY + 17 + 12 - 1)), QColor(Qt::blue)) << "the third lies 12 points lower";
    EXPECT_NE(at(QPointF(1, anchorY + 17 + 12 + 1)), QColor(Qt::blue));
    // The whole row, from its first cell to its last, as visualRect gives one cell at a time.
    const QRect secondRow = table.visualRect(table.model()->index(1, 0)).united(
        table.visualRect(table.model()->index(1, TrackColumns::count - 1)));
    // The point has to be in the second row but clear of the plates. These are 100 wide from the
    // pointer on, so 150 to the right only the row's own picture can be there; the assertion below
    // makes sure of the row.
    const QPoint inSecond(pointer.x() + 150, pointer.y() + qRound(anchorY) + 28);
    ASSERT_TRUE(secondRow.contains(inSecond));
    const QImage own = table.viewport()->grab(secondRow).toImage();
    EXPECT_EQ(at(QPointF(inSecond - pointer)), own.pixelColor(((inSecond - secondRow.topLeft()) * own.devicePixelRatio())))
        << "the second keeps its own row picture";
    // The picture starts at whichever is higher, the first plate or the second row. With rows of
    // 26 these are 8 - 17 = -9 and 26 - 5 = 21 from the pointer, so the hot spot lies 9 below the
    // top edge.
    const qreal top = std::min(anchorY - 17, qreal(firstRow.top() + firstRow.height() - pointer.y()));
    EXPECT_EQ(dragged.hotSpot.y(), qRound(-top));

    const ColumnHeader& header = *view.columnHeader();
    const auto sections = TrackColumns::sectionWidths(view.table()->viewport()->width());
    // Energy is the fourth column, so its section begins after the widths of the first three.
    const int energyX = sections[0] + sections[1] + sections[2] + 10;
    EXPECT_EQ(header.helpAt(QPoint(energyX, 9)), "Energy");
    EXPECT_EQ(header.helpAt(QPoint(2, 9)), "");
}

TEST_F(TrackListFixture, ATableWithoutAWindowKeepsTheDefaultDragImages) {
    SetDocument& document = open();
    document.setTracks(tracks(3));
    struct Case {
        const char* name;
        bool shown;
    };
    // Each round makes its own model and table, so the drag found below cannot be left over from
    // the round before.
    for (const Case& c : {Case{"without a window", false}, Case{"in a window", true}}) {
        TrackListModel model(&document);
        DraggingTable table(model);
        table.resize(900, 200);
        if (c.shown) table.show();
        // A widget gets its native window only once it is shown. This makes sure that both rounds
        // really test what their names say.
        ASSERT_EQ(table.window()->windowHandle() != nullptr, c.shown) << c.name;
        int asked = 0;
        // Counts the requests and answers in red, so the test sees both whether the previews were
        // asked for and whether they reached the picture.
        table.dragImage = [&](const FileUrl&, qreal scale) -> std::optional<QPixmap> {
            ++asked;
            QPixmap image(QSize(100, 34) * scale);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::red);
            return image;
        };
        table.selectionModel()->select(QItemSelection(model.index(0, 0), model.index(2, TrackColumns::count - 1)),
                                       QItemSelectionModel::ClearAndSelect);
        table.startDrag(Qt::CopyAction);
        // A QDrag is a child of the object it was started for, which is how the test gets hold of
        // it.
        const QDrag* drag = table.findChild<QDrag*>();
        ASSERT_NE(drag, nullptr) << c.name;
        if (c.shown) {
            EXPECT_EQ(asked, 3) << c.name;
            EXPECT_TRUE(holdsColor(drag->pixmap(), Qt::red)) << c.name << ": the previews";
        } else {
            EXPECT_EQ(asked, 0) << c.name;
            EXPECT_FALSE(holdsColor(drag->pixmap(), Qt::red)) << c.name << ": the view's own picture";
        }
        // An empty pixmap would hold no red either, so the round without a window also needs this
        // check.
        EXPECT_FALSE(drag->pixmap().isNull()) << c.name;
    }
}

// The table draws its own header: screen readers get the columns' titles from the model, also
// for the columns the header leaves blank, and a cell's column title with it.
TEST_F(TrackListFixture, ScreenReadersGetTheColumnsTitles) {
    // Assistive software normally switches accessibility on; the test does it itself.
    QAccessible::setActive(true);
    SetDocument& document = open();
    document.setTracks(tracks(3));
    TrackListView view;
    view.setDocument(&document, true);
    // Qt keeps and frees these interfaces itself, so the test must not delete them.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view.table());
    ASSERT_NE(table->tableInterface(), nullptr);
    QStringList titles;
    // Goes by the column count of the interface, so a column added without a title here makes the
    // comparison fail.
    for (int column = 0; column < table->tableInterface()->columnCount(); ++column)
        titles.append(table->tableInterface()->columnDescription(column));
    EXPECT_EQ(titles, QStringList({"#", "Playing", "Key", "Energy", "Title", "Artist", "Genre", "BPM", "Time", "Rating", "Status"}));
    QAccessibleInterface* cell = table->tableInterface()->cellAt(1, TrackColumns::title);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), "Track 2");
    const QList<QAccessibleInterface*> header = cell->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(header.size(), 1);
    EXPECT_EQ(header[0]->text(QAccessible::Name), "Title");
}

// A cell that shows no text tells screen readers what it stands for (the playing mark, the
// status symbol's help, "ready" without one) and an empty one what the track lacks; a cell
// with text is read by its text.
TEST(TrackCellsForScreenReaders, SayWhatTheyShowOrWhatTheTrackLacks) {
    // Two extremes: a row with nothing but a title, and one with a value in every column the table
    // below asks for.
    TrackRow bare;
    bare.title = QStringLiteral("t1");
    TrackRow full = bare;
    full.isPlaying = true;
    full.artist = QStringLiteral("Artist");
    full.genre = QStringLiteral("House");
    full.key = CamelotKey{8, CamelotKey::Mode::minor};
    full.energy = 5;
    full.tempo = TrackRow::tempoCell(120, 126);
    full.time = QStringLiteral("3:20");
    // Zero stars is a rating and is read by its shown text; only a missing one is announced as "no
    // rating".
    full.rating = 0;
    full.status = {TrackRow::Symbol::hourglass, QStringLiteral("Analyzing…")};
    struct Case {
        int column;
        const char* bare;
        const char* full;  // null: read by its shown text
    };
    using namespace TrackColumns;
    // `time` is written with its namespace because the C library has a global function of that
    // name, which would make the short form ambiguous.
    for (const Case& c : {Case{number, nullptr, nullptr}, Case{playing, "not playing", "playing"}, Case{key, "no key", nullptr},
                          Case{energy, "no energy", nullptr}, Case{title, nullptr, nullptr}, Case{artist, "no artist", nullptr},
                          Case{genre, "no genre", nullptr}, Case{bpm, "no BPM", nullptr}, Case{TrackColumns::time, "no duration", nullptr},
                          Case{rating, "no rating", nullptr}, Case{status, "ready", "Analyzing…"}}) {
        const QVariant bareText = TrackListModel::accessibleText(bare, c.column);
        const QVariant fullText = TrackListModel::accessibleText(full, c.column);
        // An invalid value means that the cell is read by what it shows. Both sides turn that into
        // "(shown)", so the two cases can be compared as strings.
        EXPECT_EQ(bareText.isValid() ? bareText.toString().toStdString() : std::string("(shown)"), c.bare ? c.bare : "(shown)") << c.column;
        EXPECT_EQ(fullText.isValid() ? fullText.toString().toStdString() : std::string("(shown)"), c.full ? c.full : "(shown)") << c.column;
    }
    TrackRow failed = bare;
    // A failed track is announced by its reason, not by a general word for the status.
    failed.status = {TrackRow::Symbol::warning, QStringLiteral("The file cannot be read.")};
    EXPECT_EQ(TrackListModel::accessibleText(failed, status).toString(), "The file cannot be read.");
}

// Tab leaves the table instead of going round its cells.
TEST_F(TrackListFixture, TabLeavesTheTable) {
    SetDocument& document = open();
    document.setTracks(tracks(3));
    // The table needs a neighbour that can take the focus, as Tab would otherwise have nowhere to
    // go. Adding both widgets to the layout makes them children of the window, which deletes them.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TrackListView;
    auto* after = new QPushButton(QStringLiteral("After"));
    layout->addWidget(view);
    layout->addWidget(after);
    view->setDocument(&document, true);
    window.resize(1000, 400);
    window.show();
    // Only a widget in the active window can hold the focus; without the wait the last check could
    // pass for the wrong reason.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->table()->setFocus();
    // With a current cell in place, the key would go on to the next cell if the table used Tab for
    // moving between cells.
    view->table()->setCurrentIndex(view->table()->model()->index(0, 0));
    QTest::keyClick(view->table(), Qt::Key_Tab);
    EXPECT_FALSE(view->table()->hasFocus());
}
