#include "HostFixture.h"

#include "app/support/PrivateBus.h"

#include <QAction>
#include <QDBusConnection>
#include <QMenu>

// Releases on the canvas of a real set document: what each gesture commits at mouse-up.

TEST_F(HostFixture, AReorderDragOfFourPointsIsAClickBeyondItMoves) {
    placeView();
    const std::vector<Uuid> before = order();
    // Clip 2 selected, then a Control press on clip 0 lifts both; past 4 points they drop in
    // front of clip 1, whose middle lies right of clip 0's.
    const struct Case {
        qreal dx;
        std::vector<Uuid> order;
    } cases[] = {{4.0, before}, {-4.0, before}, {4.5, {before[0], before[2], before[1]}}};
    for (const Case& c : cases) {
        document->setTracks(tracks({{32, 0}, {32, 8}, {32, 8}}));
        const std::vector<Uuid> start = order();
        click({260, 80});
        drag({60, 80}, c.dx, Qt::ControlModifier);
        const std::vector<Uuid> expected = c.order == before ? start : std::vector<Uuid>{start[0], start[2], start[1]};
        EXPECT_EQ(order(), expected) << c.dx;
        EXPECT_EQ(document->selection(), (std::set<Uuid>{start[0], start[2]})) << c.dx;
    }
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(lastStep(), "Reorder");
}

TEST_F(HostFixture, AControlClickOnASelectedClipRemovesJustIt) {
    placeView();
    click({260, 80});
    click({60, 80}, Qt::ControlModifier);
    ASSERT_EQ(document->selection(), (std::set<Uuid>{id(0), id(2)}));
    click({260, 80}, Qt::ControlModifier);
    EXPECT_EQ(document->selection(), std::set<Uuid>{id(0)});
    EXPECT_EQ(canvas().selectionAnchor, id(2));
    EXPECT_EQ(steps(), 0);

    // Dragged instead, the selected clips move and the selection stays.
    const std::vector<Uuid> before = order();
    click({260, 80}, Qt::ControlModifier);
    drag({260, 80}, -200, Qt::ControlModifier);
    EXPECT_EQ(order(), (std::vector<Uuid>{before[0], before[2], before[1]}));
    EXPECT_EQ(document->selection(), (std::set<Uuid>{before[0], before[2]}));
    EXPECT_EQ(lastStep(), "Reorder");
}

TEST_F(HostFixture, ARulerPressSeeksOnceAtTheRelease) {
    placeView();
    auto player = std::make_shared<ScriptedPlayer>();
    document->setPlayer(player);
    press({13, 10});  // 6.5 s
    move({15, 10});   // 7.5 s
    EXPECT_TRUE(player->commands.empty()) << "nothing before the release";
    move({21, 10});   // 10.5 s
    release({21, 10});
    ASSERT_EQ(player->commands.size(), 1u);
    EXPECT_EQ(player->commands[0], PlayerCommand{PlayerCommand::MoveTo{10}});
}

TEST_F(HostFixture, AnAdjustDragThatChangedNothingCommitsNothingAndAppliesTheRange) {
    placeView();
    click({60, 80});
    // A Shift press on clip 2's body prepares the range 0…2 and starts a move of clip 2.
    press({280, 80}, Qt::ShiftModifier);
    move({285, 80}, Qt::ShiftModifier);  // a bar later (4 points per bar): a preview
    move({281, 80}, Qt::ShiftModifier);  // back within half a bar of the press: none
    release({281, 80}, Qt::ShiftModifier);
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(canvas().preview, std::nullopt);
    EXPECT_EQ(canvas().gesture, std::nullopt);
    EXPECT_EQ(document->selection(), (std::set<Uuid>{id(0), id(1), id(2)}));

    // A drag that changed something commits one step named after its edit, and the preview
    // stays until the new clips arrive (here at once).
    click({280, 80});
    drag({280, 80}, 8);
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(lastStep(), "Move Track");
    EXPECT_EQ(canvas().preview, std::nullopt);
}

TEST_F(HostFixture, ABandSwapDragLeavesOneUndoStepAndNoRangeSelection) {
    document->setTracks(tracks({{32, 0}, {32, 8}}));
    placeView(10);  // clip 1 from x 240, its body y 136 to 192
    const std::vector<TimelineCanvas::SwapMarker> markers = canvas().markers(canvas().clips()[1]);
    ASSERT_FALSE(markers.empty());
    ASSERT_EQ(canvas().clips()[1].placed.bassSwapBar, 4);
    const QPointF marker(markers[0].x, 170);
    click({60, 80});
    press(marker, Qt::ShiftModifier);
    move(marker + QPointF(10, 0), Qt::ShiftModifier);
    move(marker + QPointF(20, 0), Qt::ShiftModifier);
    release(marker + QPointF(20, 0), Qt::ShiftModifier);
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(lastStep(), "Move Bass Swap");
    EXPECT_EQ(document->tracks()[1].entry.bassSwapBar, 6);
    EXPECT_EQ(document->selection(), std::set<Uuid>{id(0)}) << "the live edit keeps the selection";
}

TEST_F(HostFixture, AReorderWhoseGrabbedClipVanishedIsCancelled) {
    placeView();
    click({160, 160});  // clip 1, which would otherwise go to the end
    press({60, 80}, Qt::ControlModifier);
    move({160, 80}, Qt::ControlModifier);
    // The grabbed track leaves the set under the drag, as a followed folder's sync does.
    std::vector<Track> kept = document->tracks();
    kept.erase(kept.begin());
    document->setTracks(kept);
    const std::vector<Uuid> before = order();
    release({260, 80}, Qt::ControlModifier);
    EXPECT_EQ(order(), before) << "the rest of the selection does not go to the end";
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(canvas().gesture, std::nullopt);
}

TEST_F(HostFixture, LeavingTheCanvasClearsBothHovers) {
    placeView(10);
    canvas().setHoveredTransition(id(1));
    canvas().setHoveredSwap(TimelineCanvas::HoveredSwap{id(1), SwapBand::low});
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&canvas(), &leave);
    EXPECT_EQ(canvas().hoveredTransition(), std::nullopt);
    EXPECT_EQ(canvas().hoveredSwap(), std::nullopt);
}

// The file manager's side of the reveal call: records what it was asked to show.
class StubFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<QStringList> shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown.push_back(uris); }
};

TEST_F(HostFixture, ShowInFileManagerRevealsEveryClickedFileInOneCall) {
    // The application reveals on the session bus; here that is a bus of the test's own (each
    // case runs in a process of its own, before anything connected to a session bus).
    AppTest::PrivateBus bus(QStringLiteral("session"));
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("file-manager"));
    StubFileManager manager;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    placeView();
    click({60, 80});
    click({160, 160}, Qt::ControlModifier);
    const std::unique_ptr<QMenu> menu = canvas().menu({160, 160}, Qt::NoModifier);
    ASSERT_NE(menu, nullptr);
    QAction* reveal = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Show in File Manager") reveal = action;
    ASSERT_NE(reveal, nullptr);
    reveal->trigger();
    ASSERT_TRUE(AppTest::processUntil([&] { return !manager.shown.empty(); }, 10));
    EXPECT_EQ(manager.shown.size(), 1u);
    EXPECT_EQ(manager.shown[0], (QStringList{QStringLiteral("file:///music/track0.flac"), QStringLiteral("file:///music/track1.flac")}));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

// A track that cannot sound shows nowhere between clips 0 and 2 (it has no length, where clip 2
// starts): the gestures on the transition into clip 2 change it against clip 0, the track
// heard before it, and leave the failed track's entry alone.
TEST_F(HostFixture, GesturesBesideATrackThatCannotSoundPairTheClipsHeardTogether) {
    const struct Case {
        const char* gesture;
        QPointF from;  // with clip 2 from x 96 (its body y 136 to 192) and its bridge x 96 to 128
        qreal dx;
        const char* step;
        std::int64_t cueOut0, cueIn2, overlap2;
    } cases[] = {
        {"clip 2's leading edge, 4 bars left", {96, 150}, -16, "Change Transition", 32, 4, 12},
        {"the bridge into clip 2, 2 bars right", {112, 112}, 8, "Move Transition", 34, 10, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gesture);
        std::vector<Track> made = tracks({{32, 0}, {32, 0}, {32, 8}, {32, 8}});
        made[2].entry.cueInBar = 8;  // room to open the start leftwards
        made[2].entry.cueOutBar = 40;
        document->setTracks(made);
        fail(1);
        const SetEntry failed = document->tracks()[1].entry;
        placeView();
        ASSERT_EQ(canvas().clips()[1].placed.lengthBars(), 0);
        ASSERT_EQ(canvas().clips()[2].placed.startBar, 24);
        const int before = steps();
        drag(c.from, c.dx);
        EXPECT_EQ(steps(), before + 1);
        EXPECT_EQ(lastStep().toStdString(), c.step);
        const std::vector<Track>& now = document->tracks();
        EXPECT_EQ(now[0].entry.cueOutBar, c.cueOut0);
        EXPECT_EQ(now[1].entry, failed);
        EXPECT_EQ(now[2].entry.cueInBar, c.cueIn2);
        EXPECT_EQ(now[2].entry.overlapBars, c.overlap2);
    }
}

#include "EndingGesturesTest.moc"
