/*
 * Drives the transition inspector over small sets and checks three things against each other: the
 * widgets it offers, the entries its edits write and the undo steps they leave. A test first calls
 * show, which fills the document and builds the inspector, and then often edit, which picks the
 * entry whose transition is shown. The lookup helpers then find steppers and swap chips by title
 * or band in the alternative on display. Because an edit can lead to a rebuild, tests look widgets
 * up again after a change and don't keep the old pointers.
 */
#include "InspectorFixture.h"
#include "WheelEvents.h"

#include "app/inspector/StepperArrows.h"
#include "app/inspector/SwapSelector.h"
#include "app/inspector/TransitionInspector.h"
#include "app/timeline/TimelineFocus.h"
#include "app/widgets/FirstFitLayout.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/KeyChip.h"
#include "app/support/Screenshot.h"

#include <QAccessible>
#include <QLabel>
#include <functional>
#include <QTest>

namespace {

// The first descendant of `root` of type T (the inspector's views declare no meta-objects of
// their own, so `findChild` cannot tell them apart), null when there is none.
template <typename T>
T* descendant(const QWidget* root, const std::function<bool(T&)>& matches = [](T&) { return true; }) {
    // The search is recursive and lists a parent before its own children, so the first match is
    // the first in the widget tree.
    for (QWidget* child : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(child); found && matches(*found)) return found;
    return nullptr;
}

// The stepper titled `title` among `root`'s children, null when there is none.
CompactStepper* field(const QWidget* root, const QString& title) {
    return descendant<CompactStepper>(root, [&](CompactStepper& stepper) { return stepper.title() == title; });
}

}  // namespace

// The inspector over a set of 32-bar tracks (analysed, 64 bars long, cued to their first 32
// bars) in a shown 1400-point window.
struct InspectorTest : InspectorFixture {
    // Declared before the window, whose child the inspector is: the inspector holds on to this
    // focus and is deleted with the window, before the focus goes. The document lives in the base
    // class and so outlasts both.
    TimelineFocus focus;
    QWidget window;
    TransitionInspector* inspector = nullptr;

    void show(const std::vector<Spec>& specs) {
        setTracks(specs);
        inspector = new TransitionInspector(focus, {}, &window);
        inspector->setDocument(document.get());
        window.resize(1400, TransitionInspector::stripHeight);
        inspector->resize(1400, TransitionInspector::stripHeight);
        window.show();
    }
    // Edits the transition into entry `index`.
    void edit(std::size_t index) {
        // The selection and the touched transition name the same entry. The direct rebuild makes
        // the new widgets available at once, without running the event loop.
        document->setSelection({id(index)});
        focus.setTouchedTransition(TimelineFocus::TouchedTransition{id(index), id(index)});
        inspector->rebuild();
    }
    // Null as long as there is no editor. The title and swap lookups below search from this widget
    // without a check of their own, so an entry must be under edit before they are used.
    QWidget* shown() const { return inspector->editor() ? inspector->editor()->shown() : nullptr; }
    CompactStepper* field(const QString& title) const { return ::field(shown(), title); }
    PlacedEntry placed(std::size_t index) const { return document->layout().entries.at(index); }
    SwapSelector* swaps() const { return descendant<SwapSelector>(shown()); }
    // Needs a swap selector on display; null then means that the selector has no chip for this
    // band.
    SwapChip* chip(SwapBand band) const {
        for (auto* chip : swaps()->chips())
            if (chip->band() == band) return chip;
        return nullptr;
    }
};

TEST_F(InspectorTest, EmptyAndMultipleSelections) {
    // With nothing selected the strip keeps its height of 48 but has no editor, no text and no
    // reset button.
    show({{32, 0}, {32, 8}, {32, 8}, {32, 8}});
    EXPECT_EQ(inspector->height(), 48);
    EXPECT_EQ(inspector->editor(), nullptr);
    EXPECT_EQ(inspector->selectionText(), nullptr);
    EXPECT_EQ(inspector->resetButton(), nullptr);

    // Fix decisions of entries 1 to 3 and the cue outs before them.
    for (std::size_t i = 1; i < 4; ++i)
        document->edit(id(i), QStringLiteral("Fix"), [](SetEntry& entry) {
            entry.fadeInBars = 2;
            entry.bassSwapBar = 4;
        });
    document->setSelection({id(1), id(2), id(3)});
    inspector->rebuild();
    ASSERT_NE(inspector->selectionText(), nullptr);
    EXPECT_EQ(inspector->selectionText()->text(), QStringLiteral("3 tracks selected"));
    const int before = steps();
    // Three entries are reset by one click, and that must be one undo step, not three.
    QTest::mouseClick(inspector->resetButton(), Qt::LeftButton);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), QStringLiteral("Reset Transitions"));
    for (std::size_t i = 0; i < 4; ++i) {
        const SetEntry& entry = document->tracks()[i].entry;
        // Resetting entries 1 to 3 clears the cue out before each of them, so 0 to 2, and also
        // their own, which adds 3. That is why entry 0 is part of this loop but skips the
        // comparison below.
        EXPECT_FALSE(entry.cueOutBar) << i;  // every previous cue out, and each own one
        if (i == 0) continue;
        // A new entry that shares just id and file has no decisions, so equality shows that the
        // cue in, overlap, fade and swap bar are gone too.
        SetEntry automatic;
        automatic.id = entry.id;
        automatic.file = entry.file;
        EXPECT_EQ(entry, automatic) << i;
    }
    // Tests that the optional holds a value, not that the bar is non-zero: the cue in here is bar
    // 0.
    EXPECT_TRUE(document->tracks()[0].entry.cueInBar);  // the first entry's own decisions stay
}

// The count is of selected entries still in the set: undoing a split takes its second part
// out of the selection, and the strip follows by itself.
TEST_F(InspectorTest, TheSelectionCountLeavesOutEntriesAnUndoTookAway) {
    show({{32, 0}, {32, 8}, {32, 8}});
    document->split(id(2), 16);
    ASSERT_EQ(document->tracks().size(), 4u);
    document->setSelection({id(1), id(2), id(3)});
    // Runs the event loop until the text appears. No rebuild is called in this test, so a strip
    // that missed a change to the selection would fail it.
    const auto shows = [&](const QString& text) {
        return AppTest::processUntil([&] {
            return inspector->selectionText() != nullptr && inspector->selectionText()->text() == text;
        });
    };
    EXPECT_TRUE(shows(QStringLiteral("3 tracks selected")));
    document->undoStack()->undo();
    EXPECT_EQ(document->selection(), (std::set<Uuid>{id(1), id(2)}));
    EXPECT_TRUE(shows(QStringLiteral("2 tracks selected")));
}

TEST_F(InspectorTest, SingleResetAndTheFirstEntry) {
    show({{32, 0}, {32, 8}});
    edit(0);
    ASSERT_NE(shown(), nullptr);
    // No track plays before the first entry, so the fields that describe a transition are absent
    // and just its two cues can be edited.
    for (const char* title : {"Mix in", "Length", "Fade in", "Fade out"}) EXPECT_EQ(field(title), nullptr) << title;
    EXPECT_EQ(descendant<SwapSelector>(shown()), nullptr);
    ASSERT_NE(field("Cue in"), nullptr);
    ASSERT_NE(field("Cue out"), nullptr);
    // Cue in at 0: the left arrow is off; cue out within cue in + 1 … the bar count.
    EXPECT_FALSE(field("Cue in")->arrows().leftArrow().isEnabled());
    // The cue in must stay below the cue out at bar 32, which makes 31 the highest value. The cue
    // out in turn starts one above the cue in, at 1.
    EXPECT_EQ(field("Cue in")->arrows().value().range, (StepRange{0, 31}));
    EXPECT_EQ(field("Cue out")->arrows().value().range, (StepRange{1, placed(0).barCount}));
    EXPECT_EQ(field("Cue in")->toolTip(), QStringLiteral("Bar of the track where it starts to play"));

    QTest::mouseClick(&field("Cue in")->arrows().rightArrow(), Qt::LeftButton);
    EXPECT_EQ(lastStep(), QStringLiteral("Change Cue In"));
    EXPECT_EQ(document->tracks()[0].entry.cueInBar, 8);
    // The strip follows the edit through the event loop. The field is looked up on each pass and
    // may be missing for a moment while the strip is rebuilt.
    AppTest::processUntil([&] { return field("Cue in") && field("Cue in")->arrows().value().value == 8; });

    QTest::mouseClick(inspector->resetButton(), Qt::LeftButton);
    EXPECT_EQ(lastStep(), QStringLiteral("Reset Transition"));
    EXPECT_FALSE(document->tracks()[0].entry.cueInBar);
    EXPECT_FALSE(document->tracks()[0].entry.cueOutBar);
    // Entry 1 had the same kind of cue out from the fixture. It is still there, so the reset did
    // not spread to the next entry.
    EXPECT_TRUE(document->tracks()[1].entry.cueOutBar);  // only that entry changes
}

TEST_F(InspectorTest, TransitionFieldsRangesAndNames) {
    show({{32, 0}, {32, 8}});
    edit(1);
    ASSERT_NE(shown(), nullptr);
    const PlacedEntry entry = placed(1);
    const PlacedEntry previous = placed(0);
    // The previous track must play at least one bar between its own mix-in and this one: 0 + 0 + 1
    // = 1 here. The value is its cue out less the overlap, 32 - 8 = 24, and the top is its 64 bars
    // less 8, so 56. The max keeps the range from turning upside down when the overlap leaves too
    // little room.
    const std::int64_t lower = previous.cueInBar + previous.overlapBars + 1;
    EXPECT_EQ(field("Mix in")->arrows().value().value, previous.cueOutBar - entry.overlapBars);
    EXPECT_EQ(field("Mix in")->arrows().value().range, (StepRange{lower, std::max(lower, previous.barCount - entry.overlapBars)}));
    EXPECT_EQ(field("Fade in")->arrows().value().range, (StepRange{0, entry.overlapBars}));
    EXPECT_EQ(field("Fade in")->arrows().value().wheelStep, 2);
    EXPECT_EQ(field("Cue out")->arrows().value().range, (StepRange{entry.cueInBar + 1, std::max(entry.cueInBar + 1, entry.barCount)}));

    // The cases run in this order on one document and their edits add up. Each direction has to
    // leave room for a real change, since a step that is clamped back to the same value sends
    // nothing and would add no undo step.
    const struct {
        const char* title;
        int direction;
        const char* undo;
        const char* help;
    } cases[] = {
        {"Fade in", 1, "Change Fade In", "Bars this track takes to reach full volume, from the start of the transition."},
        {"Fade out", 1, "Change Fade Out", "Bars the previous track takes to fade out, ending with the transition."},
        {"Cue in", 1, "Change Cue In", "Bar of the track where it starts to play"},
        {"Cue out", -1, "Change Cue Out", "Bar of the track where it stops playing"},
        {"Mix in", -1, "Move Transition", "Bar of the previous track where this one comes in. The transition keeps its length."},
        {"Length", -1, "Change Transition", "Bars both tracks play together. It grows or shrinks on both sides; neither track moves."},
    };
    for (const auto& c : cases) {
        CompactStepper* stepper = field(c.title);
        ASSERT_NE(stepper, nullptr) << c.title;
        EXPECT_EQ(stepper->toolTip(), QString::fromUtf8(c.help)) << c.title;
        const int before = steps();
        c.direction < 0 ? stepper->arrows().stepDown() : stepper->arrows().stepUp();
        EXPECT_EQ(steps(), before + 1) << c.title;
        EXPECT_EQ(lastStep(), QString::fromUtf8(c.undo)) << c.title;
        // Gives the next case steppers whose values and ranges include the edit just made.
        inspector->rebuild();
    }
}

TEST_F(InspectorTest, FadeWheelLandsOnEvenBars) {
    show({{32, 0}, {32, 8}});
    // An odd start tells landing on even bars from adding two: a notch up from 3 gives 4, not 5,
    // and the next one gives 6.
    document->edit(id(1), QStringLiteral("Fix"), [](SetEntry& entry) { entry.fadeInBars = 3; });
    edit(1);
    const QPointF at = WheelEvents::centre(field("Fade in")->arrows());
    EXPECT_TRUE(WheelEvents::notch(window, at, 1, 1000));
    EXPECT_EQ(document->tracks()[1].entry.fadeInBars, 4);
    EXPECT_EQ(lastStep(), QStringLiteral("Change Fade In"));
    // The second notch counts from the value the stepper shows, so the test waits for 4 to arrive
    // before it sends it.
    AppTest::processUntil([&] { return field("Fade in") && field("Fade in")->arrows().value().value == 4; });
    EXPECT_TRUE(WheelEvents::notch(window, WheelEvents::centre(field("Fade in")->arrows()), 1, 3000));
    EXPECT_EQ(document->tracks()[1].entry.fadeInBars, 6);
}

TEST_F(InspectorTest, NarrowingDropsTheTitleThenTheCues) {
    show({{32, 0}, {32, 8}});
    edit(1);
    FirstFitLayout* editor = inspector->editor();
    ASSERT_EQ(editor->alternatives().size(), 3u);
    // The widths depend on the font, so they are measured and the cases are set relative to them.
    // The alternatives run from widest to narrowest.
    const int withTitle = editor->alternatives()[0]->sizeHint().width();
    const int withCues = editor->alternatives()[1]->sizeHint().width();
    const int bare = editor->alternatives()[2]->sizeHint().width();
    ASSERT_GT(withTitle, withCues);
    ASSERT_GT(withCues, bare);
    const struct {
        int width;
        std::size_t shown;
    } cases[] = {{withTitle + 10, 0}, {withTitle - 1, 1}, {withCues - 1, 2}, {bare - 50, 2}};
    for (const auto& c : cases) {
        editor->resize(c.width, 48);
        EXPECT_EQ(editor->shown(), editor->alternatives()[c.shown]) << c.width;
    }
    // The narrowest alternative gives up the cue fields but keeps those of the transition.
    EXPECT_NE(::field(editor->alternatives()[2], "Mix in"), nullptr);
    EXPECT_EQ(::field(editor->alternatives()[2], "Cue in"), nullptr);
}

TEST_F(InspectorTest, SwapChipsWithDefaultMixSettings) {
    show({{32, 0}, {32, 8}});
    edit(1);
    ASSERT_NE(swaps(), nullptr);
    ASSERT_EQ(swaps()->chips().size(), 1u);
    SwapChip* low = chip(SwapBand::low);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->label(), QStringLiteral("Low"));
    EXPECT_TRUE(low->on());
    ASSERT_NE(low->stepper(), nullptr);
    // The fallback of -1 lies outside the range 0 to 8, so a transition placed without a swap bar
    // fails here and does not pass by chance.
    EXPECT_EQ(low->stepper()->value().value, placed(1).bassSwapBar.value_or(-1));
    EXPECT_EQ(low->stepper()->value().range, (StepRange{0, 8}));

    QTest::mouseClick(&low->button(), Qt::LeftButton);
    EXPECT_EQ(lastStep(), QStringLiteral("Turn Off Low Swap"));
    // The click changed the entry, so the chip is fetched anew. Turned off, it stays as a button
    // but loses its stepper, as there is no bar to move.
    inspector->rebuild();
    ASSERT_NE(chip(SwapBand::low), nullptr);
    EXPECT_FALSE(chip(SwapBand::low)->on());
    EXPECT_EQ(chip(SwapBand::low)->stepper(), nullptr);
}

TEST_F(InspectorTest, AllowedMidChipAndStepperSteps) {
    // Set before the inspector is built, so that its first strip already knows the mids are
    // allowed.
    mix.setSwapsMids(true);
    show({{32, 0}, {32, 8}});
    // The mids are allowed; make this transition leave them alone.
    document->edit(id(1), QStringLiteral("Fix"), [](SetEntry& entry) { entry.swappedBands = SwapBands{SwapBand::low}; });
    edit(1);
    SwapChip* mid = chip(SwapBand::mid);
    // An allowed band keeps its chip when the transition leaves it alone, as otherwise there would
    // be nothing to click to turn it on.
    ASSERT_NE(mid, nullptr);
    EXPECT_FALSE(mid->on());
    EXPECT_EQ(mid->stepper(), nullptr);
    QTest::mouseClick(&mid->button(), Qt::LeftButton);
    EXPECT_EQ(lastStep(), QStringLiteral("Turn On Mid Swap"));

    // The low swap bar's stepper: arrows by 1, wheel onto even bars.
    inspector->rebuild();
    StepperArrows* low = chip(SwapBand::low)->stepper();
    ASSERT_NE(low, nullptr);
    // The test sets no swap bar itself, so it takes the starting bar from the stepper. One arrow
    // step then writes that bar plus one into the entry.
    const long long bar = low->value().value;
    low->stepUp();
    EXPECT_EQ(lastStep(), QStringLiteral("Move Bass Swap"));
    EXPECT_EQ(document->tracks()[1].entry.bassSwapBar, bar + 1);
}

TEST_F(InspectorTest, ZeroBarTransitionSwapStepperIsFixed) {
    show({{32, 0}, {32, 0}});
    // With no overlap, 0 is the one bar the swap can have. Both bounds meet there, which turns
    // both arrows off.
    document->edit(id(1), QStringLiteral("Fix"), [](SetEntry& entry) { entry.bassSwapBar = 0; });
    edit(1);
    ASSERT_EQ(placed(1).overlapBars, 0);
    SwapChip* low = chip(SwapBand::low);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(low->stepper(), nullptr);
    EXPECT_EQ(low->stepper()->value().range, (StepRange{0, 0}));
    EXPECT_FALSE(low->stepper()->leftArrow().isEnabled());
    EXPECT_FALSE(low->stepper()->rightArrow().isEnabled());
}

TEST_F(InspectorTest, ScreenshotOfATwoTrackTransition) {
    show({{32, 0}, {32, 8, 124}});
    auto tracks = document->tracks();
    tracks[0].tags.title = "Morning Light";
    tracks[0].tags.key = CamelotKey{8, CamelotKey::Mode::minor};
    tracks[1].tags.title = "Harbour Lights";
    tracks[1].tags.key = CamelotKey{9, CamelotKey::Mode::minor};
    // Titles and keys go in before the transition is opened, so the strip is built with them.
    document->setTracks(tracks);
    edit(1);
    AppTest::processFor(0.05);
    QImage image(inspector->size(), QImage::Format_ARGB32_Premultiplied);
    // One image pixel per point keeps the size the same on high-density screens, which a
    // comparison with a stored picture needs.
    image.setDevicePixelRatio(1);
    inspector->render(&image);
    EXPECT_TRUE(AppTest::matchesReference(image, QStringLiteral("transition-inspector-two-tracks")));
}

// The arrows show only chevrons: screen readers are given the field they step and its help.
TEST_F(InspectorTest, EveryStepperArrowIsNamedAfterItsField) {
    show({{32, 0}, {32, 8}});
    edit(1);
    QStringList names;
    // The search starts at the alternative on display. From the editor it would also collect the
    // steppers of the other alternatives.
    for (QWidget* child : shown()->findChildren<QWidget*>()) {
        auto* arrows = dynamic_cast<StepperArrows*>(child);
        if (arrows == nullptr) continue;
        for (StepperArrow* arrow : {&arrows->leftArrow(), &arrows->rightArrow()}) {
            QAccessibleInterface* object = QAccessible::queryAccessibleInterface(arrow);
            // Added before the description is checked, because the failure message prints the last
            // name in the list.
            names.append(object->text(QAccessible::Name));
            EXPECT_FALSE(object->text(QAccessible::Description).isEmpty()) << names.last().toStdString();
        }
    }
    // Seven steppers give fourteen names in widget tree order, so moving a field in the strip
    // changes this list. Low is the one swap band, as the mix settings are the defaults.
    EXPECT_EQ(names, QStringList({"Decrease Mix in", "Increase Mix in", "Decrease Length", "Increase Length", "Decrease Low",
                                  "Increase Low", "Decrease Fade in", "Increase Fade in", "Decrease Fade out",
                                  "Increase Fade out", "Decrease Cue in", "Increase Cue in", "Decrease Cue out",
                                  "Increase Cue out"}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&field(QStringLiteral("Mix in"))->arrows().leftArrow())
                  ->text(QAccessible::Description),
              QStringLiteral("Bar of the previous track where this one comes in. The transition keeps its length."));
}

// A track that cannot sound takes no time: the transition into the track after it comes from
// the track before it. The title shows that track's key and tempo, and the fields edit and
// reset the transition against it; the failed track itself has no transition to edit.
TEST_F(InspectorTest, ATrackThatCannotSoundIsPassedOverAsTheTransitionsPreviousTrack) {
    show({{32, 0}, {32, 0}, {32, 8, 124}});
    auto tracks = document->tracks();
    tracks[0].tags.key = CamelotKey{8, CamelotKey::Mode::minor};
    tracks[1].tags.key = CamelotKey{3, CamelotKey::Mode::major};
    // The middle track loses its analysis and is marked as failed, and the check below confirms
    // that it then takes up no bars.
    tracks[1].analysis.reset();
    tracks[1].status = Track::Status::failed("The file could not be read.");
    tracks[2].tags.key = CamelotKey{9, CamelotKey::Mode::minor};
    document->setTracks(tracks);
    ASSERT_EQ(placed(1).lengthBars(), 0);
    // Both are copies taken before any edit, so later checks can compare with where the tracks
    // stood at first.
    const PlacedEntry before = placed(0);
    const PlacedEntry into = placed(2);
    ASSERT_EQ(into.overlapBars, 8);

    edit(2);
    // The widest alternative is the one with the title. It is read directly, whether or not it is
    // the one on display.
    QWidget* titled = inspector->editor()->alternatives()[0];
    std::vector<std::optional<CamelotKey>> keys;
    for (QWidget* child : titled->findChildren<QWidget*>())
        if (auto* chip = dynamic_cast<SmallKeyChip*>(child)) keys.push_back(chip->key());
    // The middle track has a key of its own, 3 major, so using it as the neighbour by mistake
    // would show up here.
    EXPECT_EQ(keys, (std::vector<std::optional<CamelotKey>>{tracks[0].tags.key, tracks[2].tags.key}));
    QStringList texts;
    for (QLabel* label : titled->findChildren<QLabel*>()) texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("120.0 → 124.0"))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("+4.0 BPM"))) << texts.join(" | ").toStdString();

    // The same sums as for two adjacent tracks, but taken from entry 0: value 32 - 8 = 24, lowest
    // 0 + 0 + 1 = 1.
    const std::int64_t lower = before.cueInBar + before.overlapBars + 1;
    EXPECT_EQ(field("Mix in")->arrows().value().value, before.cueOutBar - into.overlapBars);
    EXPECT_EQ(field("Mix in")->arrows().value().range, (StepRange{lower, std::max(lower, before.barCount - into.overlapBars)}));
    const PlacedEntry::BarRange lengths = into.transitionLengths(before);
    EXPECT_EQ(field("Length")->arrows().value().range, (StepRange{lengths.lower, lengths.upper}));
    field("Mix in")->arrows().stepDown();
    EXPECT_EQ(lastStep(), QStringLiteral("Move Transition"));
    // Moving the mix-in shifts the cue out of the track that is heard before, from 32 to 24. The
    // overlap stays at 8, so the transition moves without changing length.
    EXPECT_EQ(document->tracks()[0].entry.cueOutBar, before.cueOutBar - 8) << "the track before comes out a phrase earlier";
    EXPECT_EQ(document->tracks()[1].entry, tracks[1].entry) << "the failed track's entry is left alone";
    EXPECT_EQ(placed(2).overlapBars, 8);

    inspector->rebuild();
    QTest::mouseClick(inspector->resetButton(), Qt::LeftButton);
    EXPECT_EQ(lastStep(), QStringLiteral("Reset Transition"));
    // The reset clears this cue out completely; it does not go back to the 32 the fixture set.
    EXPECT_FALSE(document->tracks()[0].entry.cueOutBar) << "the cue out the mix-in moved";
    EXPECT_EQ(document->tracks()[1].entry, tracks[1].entry);

    // The failed track: no transition fields, and its reset leaves the track before alone.
    document->edit(id(0), QStringLiteral("Fix"), [](SetEntry& entry) { entry.cueOutBar = 32; });
    edit(1);
    ASSERT_NE(shown(), nullptr);
    for (const char* title : {"Mix in", "Length", "Fade in", "Fade out"}) EXPECT_EQ(field(title), nullptr) << title;
    QTest::mouseClick(inspector->resetButton(), Qt::LeftButton);
    EXPECT_EQ(document->tracks()[0].entry.cueOutBar, 32);
}
