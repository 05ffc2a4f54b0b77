// What MIDI actions do to a real set document, its timeline canvas and focus: tempo, zoom,
// scrolling, the playhead, following and the edits of the focused transition.
#include "MIDIMoves.h"
#include "MIDIPrint.h"

#include "app/midi/MIDIAction.h"
#include "app/timelinehost/HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using MIDITest::by;
using MIDITest::to;

// Three 32-bar tracks at 120 BPM (2-second bars) with 8-bar transitions at set bars 24–32
// and 48–56, on an 800-point timeline.
struct ActionFixture : HostFixture {
    ActionFixture() { update(); }

    // The canvas and the focus are handed over as pointers because both may be absent; the tests
    // that pass null call the action directly instead of going through here.
    void press(const MIDIAction& action) { action.perform(*document, &canvas(), &focus, {}); }
    // With continuing false the move opens a gesture of its own, and its change becomes a new
    // step. With true it belongs to the gesture already under way and joins that gesture's step.
    void turn(const MIDIAction& action, const MIDIControlMove& move, bool continuing = false) {
        action.move(move, *document, &canvas(), &focus, continuing, {});
    }
    // A document without a tempo yields -1, which no expected value here equals, so a comparison
    // fails instead of an empty optional being read.
    double tempo() const { return document->tempo().value_or(-1); }
    // Selects track `index` and touches the transition into it, so edits act on that one.
    void focusOn(std::size_t index) {
        document->setSelection({id(index)});
        focus.setTouchedTransition(TimelineFocus::TouchedTransition{id(index), id(index)});
    }
    // The layout is kept in the fixture so that the returned reference outlives the call. The next
    // call overwrites it, so read what you need from one entry before asking for another.
    const PlacedEntry& placed(std::size_t index) const {
        held = document->layout();
        return held.entries.at(index);
    }
    mutable SetLayout held;
};

// The three empty classes only give the suites separate names. Each test still builds its own
// fixture, so no tempo, view or selection carries over from one test to the next.
class MIDITempoActions : public ActionFixture {};
class MIDITimelineActions : public ActionFixture {};
class MIDITransitionEdits : public ActionFixture {};

}  // namespace

// Checks the half-beat step and its clamping: 199.8 + 0.5 would be 200.3 and stops at 200, while
// 60.3 - 0.5 would be 59.8 and stops at 60.
TEST_F(MIDITempoActions, ButtonsStepHalfABeatPerMinuteWithinTheLimits) {
    struct Case {
        const char* what;
        std::optional<double> before;
        MIDIAction action;
        double after;
    };
    const Case cases[] = {
        {"up to the top", 199.8, MIDIAction::tempoUp, 200},
        {"down to the bottom", 60.3, MIDIAction::tempoDown, 60},
        {"up", 124, MIDIAction::tempoUp, 124.5},
        {"the median of the analysed tracks", 131, MIDIAction::autoTempo, 120},
    };
    for (const Case& c : cases) {
        document->setTempo(c.before);
        // Counted after the starting tempo is set, so that the difference below covers the press
        // alone.
        const int before = steps();
        press(c.action);
        EXPECT_DOUBLE_EQ(tempo(), c.after) << c.what;
        // A press that the limit cuts short still changes the tempo, so it adds one step like the
        // others.
        EXPECT_EQ(steps(), before + 1) << c.what;
        EXPECT_EQ(lastStep(), "Change Tempo") << c.what;
    }
    EXPECT_EQ(usage->count("tempo"), 4);

    // An empty set without a tempo starts from the configured 124.
    document->setTracks({});
    // The tracks go first and the tempo second, which leaves neither a stored tempo nor a track to
    // take one from. The step up then gives 124 + 0.5 = 124.5.
    document->setTempo(std::nullopt);
    press(MIDIAction::autoTempo);
    EXPECT_EQ(document->tempo(), std::nullopt) << "no analysed track, no median";
    press(MIDIAction::tempoUp);
    EXPECT_DOUBLE_EQ(tempo(), 124.5);
}

// Relative steps add to the current tempo, while a fader adds the distance between its previous
// and its present value. The two can therefore follow each other without a jump.
TEST_F(MIDITempoActions, KnobsAndFadersMoveTheTempoAndContinueOneStep) {
    document->setTempo(std::optional<double>(120));
    const int before = steps();
    turn(MIDIAction::tempo, by(3));
    EXPECT_NEAR(tempo(), 120.3, 1e-9) << "0.1 BPM a step";
    turn(MIDIAction::tempo, by(-1), true);
    EXPECT_NEAR(tempo(), 120.2, 1e-9);
    EXPECT_EQ(steps(), before + 1) << "a continuing move joins the step";
    EXPECT_EQ(usage->count("tempo"), 1) << "counted once per gesture";

    turn(MIDIAction::tempo, to(0.5));
    EXPECT_NEAR(tempo(), 120.2, 1e-9) << "a fader's first value only says where it stands";
    // The second argument is where the fader stood before: 0.75 - 0.5 = 0.25 of the travel, times
    // 12 BPM, adds 3 to 120.2.
    turn(MIDIAction::tempo, to(0.75, 0.5));
    EXPECT_NEAR(tempo(), 123.2, 1e-9) << "12 BPM per full travel";
    // Two steps from four moves: the knob's two moves share one, the fader's first value adds none
    // and its second adds the other.
    EXPECT_EQ(steps(), before + 2);
    turn(MIDIAction::tempo, to(1, 0));
    EXPECT_DOUBLE_EQ(tempo(), 135.2);
}

TEST_F(MIDITimelineActions, ZoomAndScrollMoveTheCanvas) {
    TimelineCanvas& timeline = canvas();
    // Unlike the tempo, zoom takes an absolute control at its word, so the very first value
    // already sets the scale.
    turn(MIDIAction::zoom, to(0));
    EXPECT_DOUBLE_EQ(timeline.pointsPerSecond(), timeline.zoomRange().lowerBound) << "the most of the set in view";
    turn(MIDIAction::zoom, to(1));
    EXPECT_NEAR(timeline.pointsPerSecond(), 400, 1e-9);
    // A relative step scales by 1.1, so two steps down divide by 1.1 × 1.1 = 1.21. The buttons
    // below scale by 2/3 and by its inverse, so out and in cancel.
    turn(MIDIAction::zoom, by(-2));
    EXPECT_NEAR(timeline.pointsPerSecond(), 400 / 1.21, 1e-9);
    press(MIDIAction::zoomOut);
    EXPECT_NEAR(timeline.pointsPerSecond(), 400 / 1.21 * 2 / 3, 1e-9);
    press(MIDIAction::zoomIn);
    EXPECT_NEAR(timeline.pointsPerSecond(), 400 / 1.21, 1e-9);

    // 20 points a second: the view shows 40 of the set's 160 seconds.
    placeView(40, 0);
    press(MIDIAction::scrollForward);
    EXPECT_DOUBLE_EQ(timeline.origin(), 20) << "half a screen";
    EXPECT_EQ(document->selection().size(), 1u) << "the transition in the middle is touched";
    press(MIDIAction::scrollBack);
    EXPECT_DOUBLE_EQ(timeline.origin(), 0);
    // The view spans 40 seconds, so a step is 40 / 16 = 2.5 seconds and two steps give 5.
    turn(MIDIAction::scroll, by(2));
    EXPECT_DOUBLE_EQ(timeline.origin(), 5) << "a sixteenth of the view a step";
    // The middle of 160 seconds is 80; less half the view, 20, the origin becomes 60. A hundred
    // steps back from there would reach -190 and are held at -20.
    turn(MIDIAction::scroll, to(0.5));
    EXPECT_DOUBLE_EQ(timeline.origin(), 60) << "the set's middle in the view's middle";
    turn(MIDIAction::scroll, by(-100));
    EXPECT_DOUBLE_EQ(timeline.origin(), -20) << "no further than half a screen before the set";
    press(MIDIAction::fitSet);
    EXPECT_DOUBLE_EQ(timeline.pointsPerSecond(), *timeline.fitPointsPerSecond());

    // Without a timeline nothing happens.
    const double zoom = timeline.pointsPerSecond();
    MIDIAction::zoomIn.perform(*document, nullptr, &focus, {});
    MIDIAction::zoom.move(to(1), *document, nullptr, &focus, false, {});
    EXPECT_EQ(timeline.pointsPerSecond(), zoom);
}

// Two different actions must flip one and the same flag. The second press therefore undoes the
// first, and the recorded writes hold both changes in order.
TEST_F(MIDITimelineActions, FollowingFlipsLikeTheWindowsKeyFromEitherAction) {
    TimelineCanvas& timeline = canvas();
    ASSERT_TRUE(timeline.followsPlayhead());
    press(MIDIAction::followPlayhead);
    EXPECT_FALSE(timeline.followsPlayhead());
    press(MIDIAction::playback(ShortcutAction::followPlayhead));
    EXPECT_TRUE(timeline.followsPlayhead());
    EXPECT_EQ(followWrites, (std::vector<bool>{false, true})) << "the window's setting is told";
}

TEST_F(MIDITimelineActions, ThePlayheadSeeksAlongTheSetOrMovesByBars) {
    auto player = std::make_shared<ScriptedPlayer>();
    document->setPlayer(player);
    turn(MIDIAction::playhead, to(0.5));
    // Stops the test here if no command arrived, because calling back() on an empty list is
    // undefined.
    ASSERT_FALSE(player->commands.empty());
    EXPECT_EQ(player->commands.back(), PlayerCommand{PlayerCommand::MoveTo{80}}) << "bar 40 of 80, 2 s a bar";
    // Relative moves start from the bar the player reports, so the test sets it by hand: 40 - 3 =
    // 37 bars, at 2 seconds each, is 74.
    player->bar = 40;
    turn(MIDIAction::playhead, by(-3));
    EXPECT_EQ(player->commands.back(), PlayerCommand{PlayerCommand::MoveTo{74}});
    press(MIDIAction::playback(ShortcutAction::backToStart));
    EXPECT_EQ(player->commands.back(), PlayerCommand{PlayerCommand::MoveTo{0}});
}

TEST_F(MIDITransitionEdits, TheSelectedTransitionIsTheFocusedIncomingEntry) {
    EXPECT_EQ(MIDIAction::selectedTransition(*document, nullptr), std::nullopt);
    EXPECT_EQ(MIDIAction::selectedTransition(*document, &focus), std::nullopt) << "nothing selected";
    focusOn(0);
    EXPECT_EQ(MIDIAction::selectedTransition(*document, &focus), std::nullopt) << "the first entry has no transition";
    focusOn(2);
    EXPECT_EQ(MIDIAction::selectedTransition(*document, &focus), id(2));
}

// The rows are not independent: nothing is undone between them, so each edit works on what the
// earlier ones left. Layout and step count are therefore taken afresh for every row, and a new or
// reordered row must still have room to move.
TEST_F(MIDITransitionEdits, EachEditChangesTheFocusedTransitionAsOneStep) {
    struct Case {
        MIDIAction action;
        std::int64_t steps;
        const char* name;
    };
    const Case cases[] = {
        {MIDIAction::transitionLength, 2, "Change Transition"}, {MIDIAction::extendStart, -2, "Change Transition"},
        {MIDIAction::extendEnd, 2, "Change Transition"},        {MIDIAction::moveOutgoing, 2, "Move Transition"},
        {MIDIAction::moveIncoming, -2, "Slide Track"},          {MIDIAction::swap(SwapBand::low), -2, "Move Bass Swap"},
        {MIDIAction::fadeIn, 2, "Change Fade In"},              {MIDIAction::fadeOut, 2, "Change Fade Out"},
    };
    for (const Case& c : cases) {
        focusOn(1);
        const SetLayout before = document->layout();
        const int stepsBefore = steps();
        turn(c.action, by(c.steps));
        EXPECT_NE(document->layout(), before) << c.action.caseName();
        EXPECT_EQ(steps(), stepsBefore + 1) << c.action.caseName();
        EXPECT_EQ(lastStep().toStdString(), c.name) << c.action.caseName();
    }
}

// Each position is scaled by 32 and the difference is taken in steps: 0.125 is 4 and 0.0625 is 2,
// so the fade grows by 2 bars. The next move goes from 4 to 8 and adds 4, which makes 6.
TEST_F(MIDITransitionEdits, AbsoluteControlsStepAThirtySecondOfTheirTravelAndContinueOneStep) {
    focusOn(1);
    ASSERT_EQ(placed(1).overlapBars, 8);
    const int before = steps();
    turn(MIDIAction::fadeIn, to(0.25));
    EXPECT_EQ(steps(), before) << "the first value moves nothing";
    turn(MIDIAction::fadeIn, to(0.125, 0.0625), true);
    EXPECT_EQ(placed(1).fadeInBars, 2) << "4 - 2 steps";
    turn(MIDIAction::fadeIn, to(0.25, 0.125), true);
    EXPECT_EQ(placed(1).fadeInBars, 6);
    // The first value added no step, so the first continuing move that changes something has to
    // open one; the second then joins it.
    EXPECT_EQ(steps(), before + 1);
}

// Fades are clamped to the range from 0 to the 8 bars of overlap. A step is added only when the
// clamped result differs from the old value, so pushing further against a limit leaves the undo
// history alone.
TEST_F(MIDITransitionEdits, FadesStopAtZeroAndAtTheOverlapAndUnchangedEditsAddNoStep) {
    focusOn(1);
    const int before = steps();
    turn(MIDIAction::fadeIn, by(-3));
    turn(MIDIAction::fadeOut, by(-1));
    EXPECT_EQ(steps(), before) << "already at 0: no step";
    turn(MIDIAction::fadeIn, by(50));
    EXPECT_EQ(placed(1).fadeInBars, 8);
    turn(MIDIAction::fadeOut, by(50));
    EXPECT_EQ(placed(1).fadeOutBars, 8);
    EXPECT_EQ(steps(), before + 2);
    turn(MIDIAction::fadeIn, by(1));
    EXPECT_EQ(steps(), before + 2) << "at the overlap: no step";

    // The mid band neither swaps nor may swap here (the lows only).
    turn(MIDIAction::swap(SwapBand::mid), by(-2));
    EXPECT_EQ(steps(), before + 2);
    // The first entry has no transition into it.
    focusOn(0);
    turn(MIDIAction::transitionLength, by(2));
    EXPECT_EQ(steps(), before + 2);
}

// The edit has to pick its target before it can act: the selection changes to the incoming track
// of the nearest transition, and the same move then lengthens it. Only the edit counts as a step.
TEST_F(MIDITransitionEdits, WithNothingSelectedTheTransitionInTheMiddleIsSelectedFirst) {
    // 4 points a bar from time 0: the view's middle lies at bar 100, nearest the second
    // transition (bars 48–56).
    placeView();
    ASSERT_TRUE(document->selection().empty());
    const int before = steps();
    turn(MIDIAction::transitionLength, by(2));
    EXPECT_EQ(document->selection(), std::set<Uuid>{id(2)});
    EXPECT_EQ(steps(), before + 1);
    EXPECT_GT(placed(2).overlapBars, 8);

    // Without a focus nothing is selected or edited.
    document->setSelection({});
    MIDIAction::transitionLength.move(by(2), *document, &canvas(), nullptr, false, {});
    EXPECT_TRUE(document->selection().empty());
    EXPECT_EQ(steps(), before + 1);
}

// A track that cannot sound between the first two has no length and no transition: the edits
// of the transition into the track after it change it against the track before, and the
// failed track, or a first track after one, has no transition to select or edit.
TEST_F(MIDITransitionEdits, ATrackThatCannotSoundIsPassedOverAsTheOutgoingTrack) {
    // Track 1 fails, so track 2 overlaps track 0 by 8 bars and starts at bar 24. Moving the
    // outgoing side by two cuts track 0 at bar 30, and track 2 then starts at 30 - 8 = 22.
    document->setTracks(tracks({{32, 0}, {32, 0}, {32, 8}, {32, 8}}));
    fail(1);
    ASSERT_EQ(placed(1).lengthBars(), 0);
    // A copy taken before the edit, to show that the passed-over track's own entry stays
    // untouched.
    const SetEntry failed = document->tracks()[1].entry;

    focusOn(2);
    EXPECT_EQ(MIDIAction::selectedTransition(*document, &focus), id(2));
    const int before = steps();
    turn(MIDIAction::moveOutgoing, by(2));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), QStringLiteral("Move Transition"));
    EXPECT_EQ(document->tracks()[0].entry.cueOutBar, 30) << "the track before comes out two bars earlier";
    EXPECT_EQ(document->tracks()[1].entry, failed);
    EXPECT_EQ(placed(2).startBar, 22);

    // No transition into the failed track, nor into the third once the first fails too.
    const auto hasNoTransition = [&](std::size_t index) {
        focusOn(index);
        EXPECT_EQ(MIDIAction::selectedTransition(*document, &focus), std::nullopt) << index;
        const int unchanged = steps();
        turn(MIDIAction::transitionLength, by(2));
        EXPECT_EQ(steps(), unchanged) << index;
    };
    hasNoTransition(1);
    // The order matters: track 2 still has track 0 before it until this call. Afterwards no
    // sounding track precedes it, so it counts as a first track although its index is 2.
    fail(0);
    hasNoTransition(2);
}
