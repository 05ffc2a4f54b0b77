/*
 * Runs the timeline host over a real document and checks both directions: clips, heads and
 * selections reaching the canvas, and canvas callbacks reaching the document, its player and the
 * focus. The fixture runs update() whenever the tracks change, so edits show at once. A new
 * fitRequest, followsPlayhead or restored position is only a stored value until the test calls
 * update() itself. Most tests call the canvas callbacks directly, and a few send mouse events
 * after placeView() has fixed the geometry.
 */
#include "HostFixture.h"

#include "app/document/MIDIMappings.h"

#include <QSignalSpy>

#include <cmath>

namespace {

using Touched = TimelineFocus::TouchedTransition;

}  // namespace

TEST_F(HostFixture, TheCanvasShowsTheDocumentsClipsAndHandsItsCallbacksToTheDocument) {
    ASSERT_EQ(canvas().clips().size(), 3u);
    EXPECT_EQ(canvas().clips()[1].id(), id(1));
    // Clip 0 ends at bar 32 and the transition is 8 bars long, so clip 1 starts at 24.
    EXPECT_EQ(canvas().clips()[1].placed.startBar, 24);
    EXPECT_EQ(MIDIMappings::shared().timeline, &canvas());
    EXPECT_EQ(MIDIMappings::shared().focus, &focus);

    // What a drag would give is planned from the document without changing it.
    const std::vector<TimelineClip> arranged =
        canvas().arrange(ArrangementEdit::trimEnd(canvas().clips()[2].placed, nullptr, -4).value());
    ASSERT_EQ(arranged.size(), 3u);
    // The end moves 4 bars earlier, from 32 to 28, in the returned clips only; the document still
    // says 32 and has no undo step.
    EXPECT_EQ(arranged[2].placed.cueOutBar, 28);
    EXPECT_EQ(document->tracks()[2].entry.cueOutBar, 32);
    EXPECT_EQ(steps(), 0);

    canvas().onSplit(id(1), 16);
    EXPECT_EQ(document->tracks().size(), 4u);
    EXPECT_EQ(lastStep(), "Split Track");
    // The split emits tracksChanged, which runs update() inside the callback, so the canvas
    // already holds four clips here.
    EXPECT_EQ(canvas().clips().size(), 4u) << "the host hands back the new clips";
    canvas().onRemove({id(0)});
    EXPECT_EQ(lastStep(), "Remove Track");
    EXPECT_EQ(document->tracks().size(), 3u);

    canvas().onPositionChange(TimelinePosition{12, 30});
    EXPECT_EQ(document->timelinePosition(), (TimelinePosition{12, 30}));
}

TEST_F(HostFixture, TheFirstUpdateDoesNotFitEachNewCounterValueFitsOnce) {
    // Each update after the first hands the same counter until the test raises it.
    const auto scrolled = [this] {
        // 10 points per bar at 2 seconds a bar is 5 points per second.
        placeView(10, 30);
        update();
        return canvas().origin() == 30 && canvas().pointsPerSecond() == 5;
    };
    EXPECT_EQ(canvas().fitRequest, 0);
    EXPECT_TRUE(scrolled()) << "an update without a new counter value never refits";
    // Read before the fit, while the view is still scrolled, to know what the fit must arrive at.
    const double fitted = canvas().fitPointsPerSecond().value();

    fitRequest = 1;
    update();
    EXPECT_EQ(canvas().fitRequest, 1);
    EXPECT_DOUBLE_EQ(canvas().pointsPerSecond(), fitted);
    // A fit starts the view 20 points before time 0.
    EXPECT_DOUBLE_EQ(canvas().origin(), -20 / fitted);
    EXPECT_TRUE(scrolled()) << "the same counter again does not fit";

    // A position saved at the last quit is applied by the next fit instead, once.
    document->setRestoredTimeline(TimelinePosition{40, 16});
    // The counter has not changed, so this update only hands the position to the canvas.
    update();
    EXPECT_EQ(canvas().restoredPosition, (TimelinePosition{40, 16})) << "waits for a fit";
    fitRequest = 2;
    update();
    // Bar 40 at 2 seconds a bar is 80 seconds, and 16 points per bar are 8 points per second.
    EXPECT_DOUBLE_EQ(canvas().origin(), 80);
    EXPECT_DOUBLE_EQ(canvas().pointsPerSecond(), 8);
    EXPECT_EQ(document->restoredTimeline(), std::nullopt) << "applied once, then cleared";
    EXPECT_EQ(canvas().restoredPosition, std::nullopt);
    fitRequest = 3;
    update();
    EXPECT_DOUBLE_EQ(canvas().pointsPerSecond(), fitted) << "later fits show the whole set";
}

TEST_F(HostFixture, HeadsComeFromTheDocumentsPlayers) {
    EXPECT_EQ(canvas().playhead().bar, 0) << "no main player yet";
    EXPECT_FALSE(canvas().playhead().isPlaying);
    EXPECT_EQ(canvas().monitorHead(), std::nullopt);
    EXPECT_EQ(canvas().pendingHeads(), TimelineCanvas::PendingHeads{});

    auto player = std::make_shared<ScriptedPlayer>();
    player->bar = 12.5;
    player->pending = 40;  // seconds: bar 20
    document->setPlayer(player);
    // The test calls no update() after setPlayer, yet the heads are already the new player's. The
    // pending time is converted from seconds to bars: 40 / 2 = 20.
    EXPECT_EQ(canvas().playhead().bar, 12.5);
    EXPECT_EQ(canvas().pendingHeads().playhead, 20);
}

TEST_F(HostFixture, TurningFollowingOnPutsTheFollowedHeadAtASixthAtOnce) {
    placeView(4, 0);
    // Following starts out on in the fixture, so it is turned off first to give the later update a
    // change from off to on.
    followsPlayhead = false;
    update();
    auto player = std::make_shared<ScriptedPlayer>();
    player->bar = 60;  // 120 s, paused
    document->setPlayer(player);
    EXPECT_DOUBLE_EQ(canvas().origin(), 0);

    followsPlayhead = true;
    update();
    // At 2 points per second, 120 seconds lands at x 133.3 when the origin is about 53.3.
    EXPECT_NEAR(canvas().x(120), 800.0 / 6, 0.5);
    const double origin = canvas().origin();
    update();
    EXPECT_EQ(canvas().origin(), origin) << "an update that finds it on does nothing more";

    // The canvas's own change goes back through the binding.
    canvas().onFollowsPlayheadChange(false);
    // The fixture's setter only records the value and leaves its own followsPlayhead alone. A
    // single entry also shows that the updates above wrote nothing back.
    EXPECT_EQ(followWrites, std::vector<bool>{false});
}

TEST_F(HostFixture, TheFocusHearsVisibleBarsOnceAndEveryTouch) {
    QSignalSpy bars(&focus, &TimelineFocus::visibleBarsChanged);
    QSignalSpy touches(&focus, &TimelineFocus::touchedTransitionChanged);
    canvas().onVisibleBarsChange({3, 40});
    canvas().onVisibleBarsChange({3, 40});
    // Equal bars are reported once, while a repeated touch of the same transition below signals
    // again.
    EXPECT_EQ(bars.count(), 1);
    EXPECT_EQ(focus.visibleBars(), (TimelineFocus::Bars{3, 40}));

    canvas().onTouchTransition(id(1), id(2));
    canvas().onTouchTransition(id(1), id(2));
    EXPECT_EQ(touches.count(), 2);
    EXPECT_EQ(focus.touchedTransition(), (Touched{id(1), id(2)}));
    canvas().onTouchTransition(id(0), std::nullopt);
    EXPECT_EQ(focus.touchedTransition(), std::nullopt) << "a touch without an incoming entry clears it";

    // A press on a transition's bridge touches it through the canvas.
    placeView();
    // This point is in the middle of the overlap of clips 0 and 1, x 96 to 128, and in the gap
    // between the lanes, y 108 to 116.
    click({112, 112});
    EXPECT_EQ(focus.touchedTransition(), (Touched{id(1), id(1)}));
}

TEST_F(HostFixture, SelectionsTravelBothWays) {
    placeView();
    // Clip 1 is alone here: clip 0 ends at x 128 and clip 2 starts at 192.
    click({160, 160});
    EXPECT_EQ(document->selection(), std::set<Uuid>{id(1)});
    document->setSelection({id(0), id(2)});
    EXPECT_EQ(canvas().selectedIDs(), (TimelineCanvas::IDs{id(0), id(2)}));
}

TEST_F(HostFixture, ASeekEndsAPreviewAndMovesTheMainPlayer) {
    auto player = std::make_shared<ScriptedPlayer>();
    document->setPlayer(player);
    canvas().onSeek(15);
    ASSERT_EQ(player->commands.size(), 1u);
    // 15 seconds is bar 7.5, exactly between two bars, and goes up to bar 8, which is 16 seconds.
    // std::get throws if the command is of another kind.
    EXPECT_EQ(std::get<PlayerCommand::MoveTo>(player->commands[0].value).seconds, 16) << "the nearest whole bar";
}
