// The pieces of the visuals form on a real controller without output: the feed status line,
// the effect, output, camera, sketch and screen fit pickers, the intensity slider, the section
// header and the form's first sections.
#include "app/support/ComboItems.h"
#include "app/support/LiveTickFixture.h"
#include "app/visuals/CameraInput.h"
#include "app/visuals/EffectPicker.h"
#include "app/visuals/FeedStatus.h"
#include "app/visuals/IntensitySlider.h"
#include "app/visuals/OutputPicker.h"
#include "app/visuals/ScreenFitPicker.h"
#include "app/visuals/SectionHeader.h"
#include "app/visuals/VisualsControls.h"
#include "app/visuals/VisualsTestSupport.h"
#include "feed/Feed.h"
#include "feed/link/FeedTestSupport.h"
#include "visuals-core/LineSketch.h"

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>
#include <QTest>

#include <thread>

using namespace VisualsTest;

namespace {

using FeedStatusValue = FeedLink::Status;

// A show at 120 BPM (2 s a bar) whose only track plays bars 8 to 16.
ShowTimeline showFromBarEight() {
    // The helper's one track leaves bars 0 to 7 empty, so a test can pick a position with no track
    // and one inside "Later" from the same show.
    std::vector<ShowTrack> tracks;
    tracks.emplace_back(Uuid::random(), "Later", std::nullopt, std::nullopt, std::nullopt, 8, 16, 8, std::vector<ShowSection>{},
                        std::vector<float>(8, 1.0f));
    return ShowTimeline(120, 16, std::move(tracks));
}

// Sets just the position and the host time and leaves the other fields of the state at their
// defaults. Callers pass the fixture's clock as the host time, so the state is as new as the clock
// the test runs on.
FeedState pausedAt(double currentTime, double hostTime) {
    FeedState state;
    state.currentTime = currentTime;
    state.hostTime = hostTime;
    return state;
}

// A form column holding what a test adds, kept shown so that rows can be seen or hidden.
struct FormColumn {
    // Must stay declared before `form`: members are built in this order, and the layout is
    // installed on this widget by its constructor. The widget then owns the layout and the widgets
    // in its rows, so nothing here is deleted by hand.
    QWidget widget;
    QFormLayout* form = new QFormLayout(&widget);

    // Whether the row of `field` (a label-less row: the widget itself) is shown.
    bool shows(QWidget* field) const { return field && field->isVisibleTo(&widget); }
    // The label of the row holding `field`.
    QString labelOf(QWidget* field) const {
        // labelForField() gives null for a row without a label, and qobject_cast passes null on,
        // so such a field yields an empty string rather than a crash.
        auto* label = qobject_cast<QLabel*>(form->labelForField(field));
        return label ? label->text() : QString();
    }
};

// Adds the two ways these tests let time pass: ticks given by hand through ManualLiveTick::tick(),
// and deliver() for work queued on the main thread. Neither happens by itself, so a test can look
// at the state before and after.
class FormPieces : public VisualsFixture {
protected:
    // A member, so that it is in place before a test body builds its widgets and stays until they
    // are gone.
    ManualLiveTick live;

    // Runs the answers the cameras hand to the main thread.
    static void deliver() {
        // Called without a receiver, this sends what is already queued for this thread's objects;
        // processEvents() then handles the other pending events.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(FeedStatusText, SaysWhatPlaysOrWhyNothingDoes) {
    // The bar index counts from 0 and the text from 1, so index 4 must read "Bar 5".
    const VisualsController::NowPlaying barFiveNoTrack{4, std::nullopt};
    ShowTrack track;
    track.title = "Blue Hour";
    const VisualsController::NowPlaying firstBar{0, track};
    struct Case {
        const char* what;
        FeedStatusValue status;
        std::optional<VisualsController::NowPlaying> playing;
        const char* text;
    };
    // The status is judged before what plays. The waiting and version cases therefore pass a track
    // that is still held: a text that looked at `playing` first would name "Blue Hour" there and
    // fail.
    const Case cases[] = {
        {"bar index 4 without a track", {FeedStatusValue::Connected{}}, barFiveNoTrack, "Bar 5 · —"},
        {"the first bar is bar 1", {FeedStatusValue::Connected{}}, firstBar, "Bar 1 · Blue Hour"},
        {"before the set: bar index -1", {FeedStatusValue::Connected{}}, VisualsController::NowPlaying{-1, std::nullopt},
         "Bar 0 · —"},
        {"connected, nothing playing", {FeedStatusValue::Connected{}}, std::nullopt, "Nothing playing."},
        {"waiting, with an old show still held", {FeedStatusValue::Waiting{}}, firstBar, "Nothing playing."},
        {"another feed version", {FeedStatusValue::UnsupportedVersion{2}}, firstBar,
         "The engine speaks feed version 2; restart Ravelmint to follow it."},
    };
    // The case's `what` is printed on failure, as all the cases share this one line.
    for (const Case& c : cases) EXPECT_EQ(FeedStatus::text(c.status, c.playing).toStdString(), c.text) << c.what;
}

TEST_F(FormPieces, FeedStatusFollowsTheFeedOnTheLiveTick) {
    // The feed stands before the controller is built, so there is something at the socket path to
    // connect to.
    ServedFeed feed(runtimePath("feed.sock"));
    VisualsController controller(setup(false));
    QWidget window;
    auto* status = new FeedStatus(controller, &window);
    // Showing the window is what fills the label the first time; no tick has been given yet.
    window.show();
    EXPECT_EQ(status->shownString(), QStringLiteral("Nothing playing.")) << "shown: refreshed at once";

    // At 2 s a bar, 9.0 s is 4.5 bars in: bar index 4, shown as "Bar 5", and before the track's
    // first bar 8, hence the dash after the tick.
    ASSERT_TRUE(feed.publish(controller, showFromBarEight(), pausedAt(9.0, clock->now)));
    EXPECT_EQ(status->shownString(), QStringLiteral("Nothing playing.")) << "until the next tick";
    ManualLiveTick::tick();
    EXPECT_EQ(status->shownString(), QStringLiteral("Bar 5 · —"));
    // 17.0 s is 8.5 bars in: bar index 8, shown as "Bar 9", and the first bar in which "Later"
    // plays.
    ASSERT_TRUE(feed.publish(controller, showFromBarEight(), pausedAt(17.0, clock->now)));
    ManualLiveTick::tick();
    EXPECT_EQ(status->shownString(), QStringLiteral("Bar 9 · Later"));
}

TEST_F(FormPieces, FeedStatusAsksForARestartWhenTheEngineSpeaksAnotherVersion) {
    FakeFeed engine(runtimePath("feed.sock"));
    // Declared outside the thread so that the connection outlives it. Held by the greeter alone,
    // the last reference would go when the thread ends, and the link could drop before its status
    // is read.
    std::shared_ptr<MessageSocket> greeted;
    // The greeting runs on its own thread because the other end, the controller, is built on this
    // one while accept() waits for it.
    std::thread greeter([&] {
        greeted = engine.accept();
        greeted->send(helloMessage(Feed::version + 1));
    });
    VisualsController controller(setup(false));
    // Joined before the assertion below: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program. The join also makes `greeted` fit to
    // use here.
    greeter.join();
    // The status changes through the event loop, so the test processes events until it arrives.
    // The version is written as Feed::version + 1 so that the test still holds when the feed's own
    // version goes up.
    ASSERT_TRUE(AppTest::processUntil([&] { return controller.feed().status() == FeedStatusValue{FeedStatusValue::UnsupportedVersion{Feed::version + 1}}; }));
    QWidget window;
    auto* status = new FeedStatus(controller, &window);
    window.show();
    ManualLiveTick::tick();
    EXPECT_EQ(status->shownString(), QStringLiteral("The engine speaks feed version %1; restart Ravelmint to follow it.").arg(Feed::version + 1));
}

TEST_F(FormPieces, EffectPickerOffersTheFourVisualsAndFollowsTheController) {
    VisualsController controller(setup(false));
    EffectPicker picker(controller);
    // The order matters beyond the looks: the choices below go by index, 1 for Lines and 3 for
    // Terrain.
    EXPECT_EQ(comboItems(&picker), (QStringList{"Off", "Lines", "Universe", "Terrain"}));
    EXPECT_EQ(picker.currentText(), QStringLiteral("Off"));

    choose(&picker, 1);
    EXPECT_EQ(controller.effect(), VisualsEffect::lines);
    EXPECT_EQ(uses->count("vfx"), 1);
    choose(&picker, 3);
    EXPECT_EQ(controller.effect(), VisualsEffect::terrain);
    // The other direction: the controller is set directly and the picker has to follow without
    // being touched.
    controller.setEffect(VisualsEffect::universe);
    EXPECT_EQ(picker.currentText(), QStringLiteral("Universe")) << "a change elsewhere (MIDI) shows";
    controller.setEffect(VisualsEffect::off);
    EXPECT_EQ(picker.currentText(), QStringLiteral("Off"));
}

TEST_F(FormPieces, OutputPickerListsTheWindowEachScreenAndSharing) {
    VisualsController controller(setup(false));
    // Built while there are no screens, so the entries checked further down come from a later
    // change of the screens and not from the constructor.
    OutputPicker picker(controller);
    EXPECT_EQ(comboItems(&picker), (QStringList{"Window", "Shared Frames only"})) << "no screens";
    EXPECT_EQ(picker.currentText(), QStringLiteral("Window"));

    const VisualsScreen main = screenNamed(QStringLiteral("eDP-1"), {0, 0, 1920, 1080});
    const VisualsScreen stage = screenNamed(QStringLiteral("HDMI-1"), {1920, 0, 1280, 720});
    // The screens are put between the two fixed entries, which moves "Shared Frames only" from
    // index 1 to index 3. An index noted before this line no longer means the same target.
    screens->set({main, stage}, main.displayID);
    EXPECT_EQ(comboItems(&picker), (QStringList{"Window", "eDP-1", "HDMI-1", "Shared Frames only"}));
    EXPECT_EQ(picker.currentText(), QStringLiteral("Window")) << "the choice stays";

    choose(&picker, 2);
    EXPECT_EQ(controller.target(), OutputTarget::display(stage.displayID));
    choose(&picker, 3);
    EXPECT_EQ(controller.target(), OutputTarget::sharing());
    controller.setTarget(OutputTarget::display(main.displayID));
    EXPECT_EQ(picker.currentText(), QStringLiteral("eDP-1"));
    // The controller takes a display number that no screen has. The picker then selects nothing,
    // where falling back to its first entry would claim the output is a window.
    controller.setTarget(OutputTarget::display(12345));
    EXPECT_EQ(picker.currentIndex(), -1) << "a display no screen has";
}

TEST_F(FormPieces, CameraInputShowsOnlyWithTheTerrain) {
    cameras->answer.reset();  // the access request stays unanswered
    VisualsController controller(setup(false));
    FormColumn column;
    // Adds its rows to the form it is given. Both exist from the start and are hidden, as the
    // effect is still off.
    CameraInput input(controller, *column.form);
    column.widget.show();
    EXPECT_EQ(column.labelOf(input.picker()), QStringLiteral("Input"));
    EXPECT_FALSE(column.shows(input.picker()));
    EXPECT_FALSE(column.shows(input.message()));

    // The terrain alone brings up the picker's row; the message needs the terrain and a refusal,
    // which has not come yet.
    controller.setEffect(VisualsEffect::terrain);
    EXPECT_TRUE(column.shows(input.picker()));
    EXPECT_FALSE(column.shows(input.message())) << "no answer yet: no message";
    EXPECT_EQ(comboItems(input.picker()), QStringList{"No video input"});
    EXPECT_EQ(input.picker()->currentIndex(), 0) << "selected while no camera is chosen";

    ASSERT_EQ(cameras->waiting.size(), 1u);
    // Answers the held request with a refusal. The answer takes its way through the main thread's
    // events, so the row appears after deliver() and not within this call.
    cameras->waiting.front()(false);
    deliver();
    EXPECT_EQ(controller.cameraAllowed(), false);
    EXPECT_TRUE(column.shows(input.message()));
    EXPECT_EQ(input.message()->text(), CameraInput::refusedMessage());
    // Spelled out besides the comparison with refusedMessage(), so that a changed wording is
    // noticed here.
    EXPECT_EQ(input.message()->text().toStdString(),
              "Ravelmint has no access to cameras. Check that your user may use the video devices (for example the video group).");
    EXPECT_TRUE(column.shows(input.picker())) << "the picker stays usable";

    controller.setEffect(VisualsEffect::lines);
    EXPECT_FALSE(column.shows(input.picker()));
    EXPECT_FALSE(column.shows(input.message())) << "refused, but the terrain is not shown";
}

TEST_F(FormPieces, CameraPickerListsTheCamerasAndSetsTheChoice) {
    const VisualsCamera builtIn{QStringLiteral("/dev/video0"), QStringLiteral("Built-in Camera")};
    const VisualsCamera usb{QStringLiteral("/dev/video2"), QStringLiteral("USB Camera")};
    // Set before the controller is built. The fake's `answer` is left as it is, which here grants
    // the access, as the assertion on cameraAllowed() confirms.
    cameras->cameras = {builtIn, usb};
    VisualsController controller(setup(false));
    FormColumn column;
    CameraInput input(controller, *column.form);
    controller.setEffect(VisualsEffect::terrain);
    deliver();
    ASSERT_EQ(controller.cameraAllowed(), true);
    EXPECT_EQ(comboItems(input.picker()), (QStringList{"Built-in Camera", "USB Camera"})) << "no empty entry";
    // No camera has been chosen by hand at this point: with access granted the first of the list
    // is taken.
    EXPECT_EQ(input.picker()->currentText(), QStringLiteral("Built-in Camera"));

    choose(input.picker(), 1);
    EXPECT_EQ(controller.deviceID(), usb.id);
    // An id that is not in the list is kept by the controller and leaves the picker without a
    // selection. That also sets up the next step, in which the stale id has to go.
    controller.setDeviceID(QStringLiteral("/dev/video9"));
    EXPECT_EQ(input.picker()->currentIndex(), -1) << "an id no camera has";

    // With the last camera unplugged the choice is cleared to nullopt, and the placeholder entry
    // comes back, selected.
    cameras->plug({});
    deliver();
    EXPECT_EQ(comboItems(input.picker()), QStringList{"No video input"});
    EXPECT_EQ(controller.deviceID(), std::nullopt);
    EXPECT_EQ(input.picker()->currentIndex(), 0);
}

TEST_F(FormPieces, IntensityStaysWithinZeroAndOneAndAHalf) {
    VisualsController controller(setup(false));
    IntensitySlider slider(controller);
    EXPECT_FLOAT_EQ(slider.floatValue(), 1.0f) << "on the slider's decimal grid";

    // triggerAction() moves the slider the way keys and clicks do, so the value has to travel from
    // the slider to the controller.
    slider.triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_FLOAT_EQ(controller.intensity(), 1.5f);
    // A page step from the very end must be cut off by the slider's range; the same holds for the
    // single step below 0 further down.
    slider.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_FLOAT_EQ(controller.intensity(), 1.5f) << "never above 1.5";
    slider.triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_FLOAT_EQ(controller.intensity(), 0.0f);
    slider.triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_FLOAT_EQ(controller.intensity(), 0.0f) << "never below 0";

    controller.setIntensity(0.75f);
    EXPECT_FLOAT_EQ(slider.floatValue(), 0.75f);
    // The controller does not limit the value itself. If the slider answered its own cut to 1.5 as
    // if a user had moved it, the controller's 4 would be overwritten.
    controller.setIntensity(4);
    EXPECT_FLOAT_EQ(slider.floatValue(), 1.5f) << "a value beyond the range shows at its end";
    EXPECT_FLOAT_EQ(controller.intensity(), 4.0f) << "and is not written back";
}

TEST_F(FormPieces, CommonSectionsInTheirOrder) {
    VisualsController controller(setup(false));
    FormColumn column;
    VisualsControls::common(*column.form, controller);
    column.widget.show();
    QStringList labels;
    // A row is named by what it has: a widget across both columns by its object name, a field by
    // its label, and a row with neither widget counts as a gap. itemAt() gives null for a role the
    // row does not use.
    for (int row = 0; row < column.form->rowCount(); ++row) {
        const QLayoutItem* spanning = column.form->itemAt(row, QFormLayout::SpanningRole);
        const QLayoutItem* field = column.form->itemAt(row, QFormLayout::FieldRole);
        if (spanning && spanning->widget()) labels.append(spanning->widget()->objectName());
        else if (field && field->widget()) labels.append(column.labelOf(field->widget()));
        else labels.append(QStringLiteral("gap"));
    }
    // The effect is off, so the camera's message and picker are hidden, yet they are listed: the
    // layout counts hidden rows as well.
    EXPECT_EQ(labels, (QStringList{"feedStatus", "gap", "Effect", "Output", "cameraMessage", "Input", "Intensity"}));
}

TEST_F(FormPieces, LinesSceneChoosesTheSketchAndTheFit) {
    VisualsController controller(setup(false));
    FormColumn column;
    VisualsControls::linesScene(*column.form, controller);
    // Looked up by object name, while the fit picker below has a type of its own to find it by.
    // Both are found because the form's layout makes the widgets in its rows children of the
    // column's widget.
    auto* sketch = column.widget.findChild<QComboBox*>(QStringLiteral("sketchPicker"));
    auto* fit = column.widget.findChild<ScreenFitPicker*>();
    ASSERT_TRUE(sketch && fit);
    EXPECT_EQ(column.labelOf(sketch), QStringLiteral("Sketch"));
    EXPECT_EQ(column.labelOf(fit), QStringLiteral("Screen"));

    const QStringList items = comboItems(sketch);
    // Two entries stand before the sketches, so entry n is sketch n - 2. This offset carries the
    // choices below: entry 2 is sketch 0 and entry 21 is sketch 19.
    ASSERT_EQ(items.size(), qsizetype(2 + LineSketch::all.size()));
    EXPECT_EQ(items.mid(0, 2), (QStringList{"Each Track Its Own", "—"}));
    EXPECT_EQ(items[2].toStdString(), LineSketch::all.front().title) << "titles as they stand";
    EXPECT_EQ(items.back().toStdString(), LineSketch::all.back().title);
    EXPECT_EQ(sketch->currentIndex(), 0) << "no fixed sketch";

    choose(sketch, 2);
    EXPECT_EQ(controller.lineSettings().sketch, 0) << "the first sketch is index 0";
    choose(sketch, 2 + 19);
    EXPECT_EQ(controller.lineSettings().sketch, 19);
    choose(sketch, 0);
    EXPECT_EQ(controller.lineSettings().sketch, std::nullopt);
    // No fixed sketch is stored by leaving the key out of the record, not by a special number.
    EXPECT_EQ(storedRecord(VisualsController::linesKey).contains(QStringLiteral("sketch")), false) << "stored like any edit";

    EXPECT_EQ(comboItems(fit), (QStringList{"Stretch", "Fit", "Fill"}));
    EXPECT_EQ(fit->currentText(), QStringLiteral("Fit"));
    choose(fit, 2);
    EXPECT_EQ(controller.lineSettings().fit, ScreenFit::fill);
    // The fit is stored as a word, so its place in the picker may change without touching stored
    // records.
    EXPECT_EQ(storedRecord(VisualsController::linesKey).value(QStringLiteral("fit")).toString(), QStringLiteral("fill"));
    // Copied, changed and set as a whole, which stands for a change made outside the picker.
    LineSettings stretched = controller.lineSettings();
    stretched.fit = ScreenFit::stretch;
    controller.setLineSettings(stretched);
    EXPECT_EQ(fit->currentText(), QStringLiteral("Stretch"));
}

TEST(SectionHeaderRow, TitleUpperCasedThenARule) {
    SectionHeader header(QStringLiteral("Look"));
    EXPECT_EQ(header.shownTitle(), QStringLiteral("LOOK"));
    // Made wider than the title needs before it is shown, so that the layout has spare width to
    // hand out. The title must not take it: its width is checked against its own size hint.
    header.resize(300, header.sizeHint().height());
    header.show();
    const auto* title = header.findChild<QLabel*>();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->geometry().left(), 0) << "the title starts at the column's edge";
    EXPECT_EQ(title->width(), title->sizeHint().width()) << "never cut";
    EXPECT_EQ(header.sizeHint().height(), title->sizeHint().height() + 14 + 2);
}
