/*
 * Drives the device settings tab against sinks of a sound server and ports of a JACK server, and
 * checks that its pickers, sliders, warnings and alert agree with a DeviceSettings. Most tests
 * take that object from makeSettings(), build a DevicesTab on it, change one side and read the
 * other: a setter must show in the controls, and a wheel turn, click or activation must arrive in
 * the settings. Setters take effect in the tab at once, but devices that come or go are noticed
 * only while events run, so the tests wait in processUntil before they look. One test checks the
 * window's menu commands instead, and the last ones ask the tab what a screen reader would.
 */
#include "app/document/devices/DevicesFixture.h"
#include "app/settings/DevicesTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/WheelSlider.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SetCommands.h"
#include "app/shortcuts/ShortcutSettings.h"
#include "app/support/AccessibleCrawl.h"
#include "app/support/AccessibleNames.h"
#include "app/support/ComboItems.h"
#include "app/support/Screenshot.h"
#include "core/engine/devices/SoundServer.h"
#include "core/engine/midi/JackPeer.h"
#include "platform/JackMidiClient.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

namespace {

struct DevicesTabTest : DevicesFixture {
    // Reduces the channels to their titles, in order, so that a whole picker list can be compared
    // in one expectation.
    static QStringList titles(const std::vector<DevicesTab::Channel>& channels) {
        QStringList made;
        for (const DevicesTab::Channel& channel : channels) made.append(channel.title);
        return made;
    }
    // One notch of a mouse wheel turned away from the user, over `widget`.
    static void wheel(QWidget* widget, int notches = 1) {
        // The event wants the position both in the widget's own coordinates and on the screen, so
        // the centre is taken once and mapped for the second.
        const QPointF at = QRectF(widget->rect()).center();
        // The sign of `notches` gives the direction and its size the number of events: -200 sends
        // 200 separate events of -120 each. Qt counts 120 for one notch of a common wheel.
        for (int notch = 0; notch < std::abs(notches); ++notch) {
            QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // Delivered before the call returns, so a test may read the setting on its next line
            // without running the event loop.
            QApplication::sendEvent(widget, &event);
        }
    }
};

}  // namespace

TEST_F(DevicesTabTest, ChannelPickersOfferWholePairs) {
    SoundServer::TemporarySink five("ravelmint_five", 5);
    SoundServer::TemporarySink six("ravelmint_six", 6);
    DeviceSettings& made = makeSettings();
    // The settings learn of new sinks through events, so the sink loaded last is awaited before
    // its channels are asked for.
    ASSERT_TRUE(AppTest::processUntil([&] { return made.output(std::string("ravelmint_six")).has_value(); }));
    DevicesTab tab(made);
    struct Case {
        const char* uid;
        QStringList pairs;
    };
    // A channel left over makes no pair: five channels give the same two pairs as four.
    // ravelmint_main gives an empty list, not a list of one.
    for (const Case& c : {Case{"ravelmint_main", {}}, Case{"ravelmint_quad", {"1–2", "3–4"}},
                          Case{"ravelmint_five", {"1–2", "3–4"}}, Case{"ravelmint_six", {"1–2", "3–4", "5–6"}}}) {
        EXPECT_EQ(titles(tab.channels(std::string(c.uid), 0)), c.pairs) << c.uid;
    }
    EXPECT_TRUE(tab.channels(std::nullopt, 0).empty()) << "System Default has no channel picker";
    // The second argument is the stored channel, counted from 0 and naming the first of its pair:
    // 0 is 1–2, 2 is 3–4. On four channels 6 matches no pair, so an extra item stands for it at
    // the end.
    EXPECT_EQ(titles(tab.channels(std::string("ravelmint_quad"), 6)), QStringList({"1–2", "3–4", "Unavailable"}));

    tab.show();
    EXPECT_FALSE(tab.mainChannel()->isVisible());
    made.setMainOutput(std::string("ravelmint_six"));
    EXPECT_EQ(comboItems(tab.mainChannel()), QStringList({"1–2", "3–4", "5–6"}));
    EXPECT_TRUE(tab.mainChannel()->isVisible());
    // Only the fixed choice and the divider are compared; the devices listed after them are left
    // out.
    EXPECT_EQ(comboItems(tab.mainOutput()).mid(0, 2), QStringList({"System Default", "—"}));
    // The item's data holds the device's uid, which tells what is chosen independently of the name
    // on display.
    EXPECT_EQ(tab.mainOutput()->currentData().toString(), "ravelmint_six");

    // A stored pair the device does not offer is shown, not changed.
    made.setMonitorOutput(std::string("ravelmint_quad"));
    // Channel 4 would be the pair 5–6, and ravelmint_quad ends at 3–4.
    made.setMonitorChannel(4);
    EXPECT_EQ(tab.monitorChannel()->currentText(), "Unavailable");
    EXPECT_EQ(made.monitorChannel(), 4);

    // A sink that goes away stays chosen as a disconnected device, without channel picker.
    five.unload();
    made.setMainOutput(std::string("ravelmint_six"));
    six.unload();
    // The settings must first notice that the sink has gone; until then the picker could still
    // show it by name.
    ASSERT_TRUE(AppTest::processUntil([&] { return !made.output(std::string("ravelmint_six")).has_value(); }));
    EXPECT_EQ(tab.mainOutput()->currentText(), "Disconnected Device");
    EXPECT_FALSE(tab.mainChannel()->isVisible());
}

TEST_F(DevicesTabTest, MonitorRowsAndTheirWarning) {
    DeviceSettings& made = makeSettings();
    DevicesTab tab(made);
    tab.show();
    EXPECT_EQ(comboItems(tab.monitorOutput()).mid(0, 2), QStringList({"None", "—"}));
    EXPECT_FALSE(tab.monitorLevel()->isEnabled());
    EXPECT_FALSE(tab.cueMix()->isEnabled());
    // Remembered rather than written as a number, so the check holds whatever mix the settings
    // start with.
    const double mix = made.cueMix();
    wheel(tab.cueMix());
    EXPECT_EQ(made.cueMix(), mix) << "a disabled slider ignores the wheel";

    // The main output is left as makeSettings() gives it, so the warning depends on the sink it
    // plays through, not on two equal choices made by this test.
    made.setMonitorOutput(std::string("ravelmint_main"));
    EXPECT_TRUE(tab.monitorLevel()->isEnabled());
    EXPECT_TRUE(tab.cueMix()->isEnabled());
    EXPECT_TRUE(tab.monitorWarning()->isVisible());
    EXPECT_EQ(tab.monitorWarning()->text(), "The monitor plays through the main output: everyone hears the previews.");
    made.setMonitorOutput(std::string("ravelmint_quad"));
    EXPECT_FALSE(tab.monitorWarning()->isVisible());

    // The pulses now share the monitor's device and its pair, which brings the warning.
    made.setPulseOutput(std::string("ravelmint_quad"));
    EXPECT_TRUE(tab.pulseWarning()->isVisible());
    // Channel 2 is the pair 3–4: the device is still shared, but the pair no longer is, and that
    // is enough to end the warning.
    made.setPulseChannel(2);
    EXPECT_FALSE(tab.pulseWarning()->isVisible());
}

TEST_F(DevicesTabTest, SlidersStepAFiftiethOfTheirSpan) {
    DeviceSettings& made = makeSettings();
    DevicesTab tab(made);
    tab.show();
    // The offset: disabled without clock and pulses.
    EXPECT_FALSE(tab.offset()->isEnabled());
    EXPECT_EQ(tab.offsetLabel()->text(), "0 ms");
    made.setPulseOutput(std::string("ravelmint_quad"));
    ASSERT_TRUE(tab.offset()->isEnabled());
    // The offset runs from -150 to 150 ms, a span of 300, so one notch is 300 / 50 = 6 ms.
    wheel(tab.offset());
    EXPECT_EQ(tab.offsetLabel()->text(), "6 ms");
    EXPECT_NEAR(made.clockOffset(), 0.006, 1e-12);
    // 6 + 60 × 6 would be 366 ms; the slider stops at its upper end.
    wheel(tab.offset(), 60);
    EXPECT_EQ(tab.offsetLabel()->text(), "150 ms");
    // 150 - 200 × 6 would be -1050 ms; it stops at the lower end.
    wheel(tab.offset(), -200);
    EXPECT_EQ(tab.offsetLabel()->text(), "-150 ms");
    // Compared exactly, unlike the single step above: at the end of the range the value is the
    // limit itself, not a sum of steps.
    EXPECT_EQ(made.clockOffset(), -0.15);
    made.setPulseOutput(std::nullopt);
    EXPECT_FALSE(tab.offset()->isEnabled());

    made.setCompressorAmount(99);
    // Starts one below the top, so the notches must stop at 100 instead of passing it.
    wheel(tab.compressor(), 3);
    EXPECT_EQ(made.compressorAmount(), 100);

    struct Case {
        double seconds;
        const char* text;
    };
    // Rounds to whole milliseconds with halves going away from zero: 0.5 becomes 1 and -0.5
    // becomes -1, while 12.4 becomes 12.
    for (const Case& c : {Case{0.0005, "1 ms"}, Case{-0.0005, "-1 ms"}, Case{0.0124, "12 ms"}, Case{0.15, "150 ms"}})
        EXPECT_EQ(DevicesTab::offsetText(c.seconds), c.text) << c.seconds;

    // Switched off first, so that the click on the check box below has to turn it on.
    made.setLevelsSetDeviceVolume(false);
    made.setMainLevel(0.5);
    // The step is 0.02, a fiftieth of a span of 1, which takes 0.5 to 0.52.
    wheel(tab.mainLevel());
    EXPECT_NEAR(made.mainLevel(), 0.52, 1e-9);
    tab.deviceVolume()->click();
    EXPECT_TRUE(made.levelsSetDeviceVolume());
}

TEST_F(DevicesTabTest, AGoneMIDIPortIsADisconnectedDevice) {
    // The peer only takes input, which makes its port a place the clock can be sent to.
    auto peer = std::make_unique<midi_test::JackPeer>("ravelmint-clock-test", midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(peer->ok());
    DeviceSettings& made = makeSettings();
    ASSERT_TRUE(AppTest::processUntil([&] {
        // Searched for within the name, since the listed name may hold more than the client's.
        return std::any_of(made.midiDestinations().begin(), made.midiDestinations().end(),
                           [](const MIDIDestination& d) { return d.name.find("ravelmint-clock-test") != std::string::npos; });
    }));
    DevicesTab tab(made);
    tab.show();
    EXPECT_EQ(comboItems(tab.clockDestination()).mid(0, 2), QStringList({"None", "—"}));
    // Takes the first destination for the peer's, so no other MIDI destination may be on the
    // server; the wait for an empty list below relies on the same.
    const int index = tab.clockDestination()->findText(QString::fromStdString(made.midiDestinations().front().name));
    // Rows 0 and 1 are "None" and the divider, so a device starts at 2; this also catches the -1
    // of a name not found.
    ASSERT_GE(index, 2);
    tab.clockDestination()->setCurrentIndex(index);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand to act as one.
    emit tab.clockDestination()->activated(index);
    ASSERT_TRUE(made.clockDestination().has_value());
    // A clock destination alone enables the offset, without a pulse output.
    EXPECT_TRUE(tab.offset()->isEnabled());

    // Destroying the peer takes its port off the server, as unplugging a device would.
    peer.reset();
    ASSERT_TRUE(AppTest::processUntil([&] { return made.midiDestinations().empty(); }));
    EXPECT_EQ(tab.clockDestination()->currentText(), "Disconnected Device");
    EXPECT_TRUE(made.clockDestination().has_value());
}

TEST_F(DevicesTabTest, WhileTheMIDIServerIsAwayNoPortIsListedAndTheTabSaysWhy) {
    ASSERT_TRUE(midi_test::Server::controllable()) << "run this suite under scripts/with-midi";
    const std::string name = "ravelmint-clock-return-test";
    auto peer = std::make_unique<midi_test::JackPeer>(name, midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(peer->ok());
    // The id is worked out from the port's name, so a later peer of the same name is found under
    // the same id. The rest of the test rests on this.
    const std::int32_t id = JackMidiClient::idOf(peer->inName());
    DeviceSettings& made = makeSettings();
    // Used twice, before the server stops and after it is back, to find the port by id rather than
    // by name.
    auto listed = [&] {
        return std::any_of(made.midiDestinations().begin(), made.midiDestinations().end(),
                           [&](const MIDIDestination& d) { return d.id == id; });
    };
    ASSERT_TRUE(AppTest::processUntil(listed));
    made.setClockDestination(id);
    DevicesTab tab(made);
    tab.show();
    EXPECT_FALSE(tab.midiWarning()->isVisible());

    midi_test::ServerAway away;
    ASSERT_TRUE(away.stopped());
    // This peer belonged to the stopped server; a new one is made once the server runs again.
    peer.reset();
    ASSERT_TRUE(AppTest::processUntil([&] { return made.midiDestinations().empty(); }));
    ASSERT_TRUE(made.midiUnavailable().has_value());
    EXPECT_EQ(made.midiUnavailable()->toStdString(), std::string("MIDI is not available: ") + JackMidiClient::Failure::serverLostText);
    EXPECT_TRUE(tab.midiWarning()->isVisible());
    EXPECT_EQ(tab.midiWarning()->text(), *made.midiUnavailable());
    EXPECT_EQ(tab.clockDestination()->currentText(), "Disconnected Device");
    EXPECT_EQ(made.clockDestination(), id) << "the choice stays";

    // The server has to run before the new peer can open its client on it.
    ASSERT_TRUE(midi_test::Server::start());
    peer = std::make_unique<midi_test::JackPeer>(name, midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(peer->ok());
    ASSERT_TRUE(AppTest::processUntil(listed, 20)) << "the destinations were never listed again";
    EXPECT_FALSE(made.midiUnavailable().has_value());
    EXPECT_FALSE(tab.midiWarning()->isVisible());
    // Nothing was chosen again: the stored id alone leads the picker back to the port that
    // returned.
    EXPECT_EQ(tab.clockDestination()->currentText().toStdString(), made.midiDestinations().front().name);
}

TEST_F(DevicesTabTest, DeviceProblemsAreShownAndClearedOnDismissal) {
    DeviceSettings& made = makeSettings();
    DevicesTab tab(made);
    // Reported while the tab is hidden, so the problem must wait in the settings until there is a
    // window to show it.
    made.reportSwitchFailure(std::runtime_error("gone"));
    EXPECT_EQ(tab.alert(), nullptr) << "not before the tab shows";
    tab.show();
    ASSERT_TRUE(made.error().has_value());
    // show() has returned with the alert open, so the alert does not block its caller and the test
    // can work it.
    ASSERT_NE(tab.alert(), nullptr);
    EXPECT_EQ(tab.alert()->text(), "Device Problem");
    EXPECT_EQ(tab.alert()->informativeText(), *made.error());
    QTest::keyClick(tab.alert(), Qt::Key_Escape);
    EXPECT_FALSE(made.error().has_value());

    // The tab is visible now, so the alert comes with the report itself.
    made.reportSwitchFailure(std::runtime_error("again"));
    ASSERT_NE(tab.alert(), nullptr);
    tab.alert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(made.error().has_value());
}

TEST_F(DevicesTabTest, MonitorMenuItemsNeedAMonitorOutput) {
    DeviceSettings& made = makeSettings();
    const auto document = makeDocument(1);
    // The window gets defaults of its own, apart from those of the fixture.
    UserDefaults windowDefaults(QStringLiteral("test.ravelmint.devices.window"));
    ShortcutSettings shortcuts(windowDefaults);
    MainWindow window(document.get(), nullptr, windowDefaults, shortcuts);
    SetCommands commands(window, shortcuts, &made, {});
    const QStringList monitorItems = {"Monitor Mode", "Preview Track", "Preview Transition"};
    for (const QString& title : monitorItems) EXPECT_FALSE(commands.action(title)->isEnabled()) << title.toStdString();
    made.setMonitorOutput(std::string("ravelmint_quad"));
    for (const QString& title : monitorItems) EXPECT_TRUE(commands.action(title)->isEnabled()) << title.toStdString();
    made.setMonitorOutput(std::nullopt);
    EXPECT_FALSE(commands.action("Monitor Mode")->isEnabled());
}

TEST_F(DevicesTabTest, Screenshot) {
    DeviceSettings& made = makeSettings();
    // Sets the values that appear in the picture, so that it does not depend on what the settings
    // start with.
    made.setMainOutput(std::string("ravelmint_quad"));
    made.setMonitorOutput(std::string("ravelmint_quad"));
    made.setLevelsSetDeviceVolume(false);
    made.setMainLevel(0.8);
    made.setCompressorAmount(30);
    // Stored before the window is built, so that it opens on the devices page.
    defaults.set("settingsTab", "devices");
    SettingsWindow::Pages pages;
    pages.devices = [&] { return new DevicesTab(made); };
    SettingsWindow window(defaults, pages);
    window.show();
    // Lets pending layout and paint events run before the window is grabbed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(AppTest::matchesReference(window.grab().toImage(), QStringLiteral("settings-devices")));
}

// Every control of the tab is named by the title of its row, never by the item or value it
// shows, the sliders also while their rows are disabled, the channel pickers by their own
// label; what a picker shows is its value. With nothing chosen (the Cue Mix and Offset rows
// disabled, no channel picker) and with four-channel outputs chosen.
TEST_F(DevicesTabTest, EveryControlIsNamedByItsRowNeverByItsValue) {
    // Turns accessibility on as a connected screen reader would, before the tab is built.
    QAccessible::setActive(true);
    DeviceSettings& made = makeSettings();
    DevicesTab tab(made);
    tab.show();
    struct Case {
        QWidget* control;
        const char* name;
    };
    // Three pickers share the name "Channels", so the table goes by control, not by name.
    const std::vector<Case> cases = {
        {tab.mainOutput(), "Main Output"},     {tab.mainChannel(), "Channels"},       {tab.mainLevel(), "Main Level"},
        {tab.compressor(), "Main Compressor"}, {tab.monitorOutput(), "Monitor Output"}, {tab.monitorChannel(), "Channels"},
        {tab.monitorLevel(), "Monitor Level"}, {tab.cueMix(), "Cue Mix"},             {tab.clockDestination(), "MIDI Clock Out"},
        {tab.pulseOutput(), "Sync Pulse Out"}, {tab.pulseChannel(), "Channels"},      {tab.offset(), "Offset"}};
    for (const bool chosen : {false, true}) {
        const std::optional<std::string> quad = chosen ? std::optional<std::string>("ravelmint_quad") : std::nullopt;
        made.setMainOutput(quad);
        made.setMonitorOutput(quad);
        // Channel 2 makes the monitor's picker show 3–4 while its name must stay "Channels".
        made.setMonitorChannel(2);
        made.setPulseOutput(quad);
        EXPECT_EQ(tab.cueMix()->isEnabled(), chosen);
        EXPECT_EQ(tab.offset()->isEnabled(), chosen);
        EXPECT_EQ(tab.mainChannel()->isVisible(), chosen);
        for (const Case& c : cases)
            EXPECT_EQ(QAccessible::queryAccessibleInterface(c.control)->text(QAccessible::Name).toStdString(), c.name) << chosen;
        for (QComboBox* picker : {tab.mainOutput(), tab.monitorOutput(), tab.clockDestination(), tab.pulseOutput()}) {
            QAccessibleInterface* object = QAccessible::queryAccessibleInterface(picker);
            EXPECT_EQ(object->text(QAccessible::Value).toStdString(), picker->currentText().toStdString());
            EXPECT_EQ(object->textInterface()->text(0, -1).toStdString(), picker->currentText().toStdString())
                << "where screen readers read a picker's value";
        }
        EXPECT_EQ(AppTest::misnamedControls(&tab), std::vector<std::string>{}) << chosen;
    }
}

// Every object of the tab answers what a screen reader asks (in a forked child, each call
// bounded): its pickers' lists empty (the channels of "System Default") and filled, never
// opened, asked for cells by row and column past their ends as AT-SPI's bridge asks.
TEST_F(DevicesTabTest, EveryObjectAnswersScreenReaders) {
    QAccessible::setActive(true);
    DeviceSettings& made = makeSettings();
    DevicesTab tab(made);
    tab.show();
    ASSERT_EQ(tab.mainChannel()->count(), 0) << "System Default has no channels";
    for (const std::optional<std::string>& output : {std::optional<std::string>(), std::optional<std::string>("ravelmint_quad")}) {
        made.setMainOutput(output);
        // The crawl starts at the tab itself and gets a label for it to use in its reports.
        const AppTest::BoundedRun run = AppTest::crawlBounded({{QAccessible::queryAccessibleInterface(&tab), "Devices tab"}});
        EXPECT_EQ(run.fault, "");
        // GoogleTest evaluates the streamed part only when the expectation fails, so front() is
        // not called on an empty list.
        EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    }
}
