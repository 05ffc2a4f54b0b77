// The MIDI settings tab and its device tables over a mappings model the test fills (no MIDI
// server): empty states, the columns and pickers of a table with and without a route, the
// forwarding tolerance, learning as the model reports it, and MIDI without a JACK server as
// the Devices and MIDI tabs show it.
#include "MappingsFixture.h"

#include "app/document/DeviceSettings.h"
#include "app/midi/MIDIDeviceTable.h"
#include "app/midi/MIDISettings.h"
#include "app/settings/DevicesTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/support/AccessibleCrawl.h"
#include "app/support/AccessibleNames.h"
#include "app/support/ComboItems.h"
#include "app/support/Screenshot.h"
#include "platform/JackMidiClient.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <set>

namespace {

// The stored JSON records in the tests below spell these ids out as 31 and -32, so a change here
// must be made there too. One id is negative on purpose of coverage: source ids are signed.
constexpr std::int32_t padsId = 31;
constexpr std::int32_t keysId = -32;

// Joins the fixture's model and destinations to one settings tab. A test fills the model, calls
// makeTab(), then reads tables and pickers back through the helpers. Changes made to the model
// afterwards reach the tab by themselves.
class MIDITab : public MappingsFixture {
protected:
    // Refers to the fixture's model. Tests that build a second model reset this first, so that no
    // tab is left over the model being replaced.
    std::unique_ptr<MIDISettings> tab;

    static MIDISource source(std::int32_t id, const std::string& name) { return {id, "test:" + name, name}; }

    // Builds a model only if the test has not made one, so a test that needs stored or preset
    // state calls makeModel() first. The destinations are handed over as a callback that reads the
    // fixture's member whenever it is called, not as a copy. The fixed width matters to the layout
    // checks.
    MIDISettings& makeTab() {
        if (!model) makeModel();
        tab = std::make_unique<MIDISettings>(*model, [this] { return destinations; });
        tab->resize(SettingsWindow::tabWidth, 480);
        return *tab;
    }
    // The tab goes before the base class lets go of the model the tab refers to.
    ~MIDITab() override { tab.reset(); }

    // Asks the tab for its tables on each call and gives nullptr past the end. Tests call it again
    // after a change to the model instead of keeping the old pointer, because the change may have
    // replaced the table or its cell widgets.
    MIDIDeviceTable* table(std::size_t index = 0) {
        const std::vector<MIDIDeviceTable*> all = tab->tables();
        return index < all.size() ? all[index] : nullptr;
    }
    static QStringList headers(const MIDIDeviceTable* device) {
        QStringList titles;
        for (int column = 0; column < device->table()->columnCount(); ++column)
            titles.append(device->table()->horizontalHeaderItem(column)->text());
        return titles;
    }
    // Gives nullptr both for a cell without a widget and for one holding something else, such as
    // the transpose stepper. Tests use that to check that a cell has no picker.
    static QComboBox* picker(const MIDIDeviceTable* device, int row, int column) {
        return qobject_cast<QComboBox*>(device->table()->cellWidget(row, column));
    }
    // Chooses the item titled `title` as the user would.
    static void choose(QComboBox* box, const QString& title) {
        const int index = box->findText(title);
        // A failed assertion leaves this helper but not the test that called it, so the checks
        // after the call still run.
        ASSERT_GE(index, 0) << title.toStdString();
        box->setCurrentIndex(index);
        // Qt emits activated for a user's choice but not for setCurrentIndex, so it is emitted by
        // hand. It also fires when the chosen item was already the current one, where
        // setCurrentIndex alone would signal nothing.
        emit box->activated(index);
    }
};

}  // namespace

TEST_F(MIDITab, EmptyStatesTellWhatToDo) {
    makeTab();
    EXPECT_TRUE(tab->tables().empty());
    EXPECT_TRUE(tab->placeholder()->isHidden()) << "nothing to press without a controller";
    EXPECT_FALSE(tab->removeButton()->isEnabled());
    EXPECT_EQ(tab->status()->text(), "No MIDI controller is connected.");
    EXPECT_TRUE(tab->tolerance()->isHidden());

    // A connected source without a binding gets no table yet. It does bring up the placeholder,
    // since there is now something to press.
    model->setSources({source(padsId, "Pads")});
    EXPECT_FALSE(tab->placeholder()->isHidden());
    EXPECT_TRUE(tab->status()->isHidden());

    model->add(cc(padsId, 7));
    EXPECT_TRUE(tab->placeholder()->isHidden());
    ASSERT_EQ(tab->tables().size(), 1u);
    EXPECT_EQ(table()->nameLabel()->text(), "Pads");
}

TEST_F(MIDITab, DevicesAreGroupedNewestFirstUnderTheirPresentOrStoredName) {
    makeModel();
    model->setSources({source(padsId, "Pads")});
    model->add(cc(padsId, 1));
    model->add(note(keysId, 60));  // not present: stored as a disconnected device
    model->add(cc(padsId, 2));
    makeTab();
    const auto devices = tab->devices();
    // The newest binding belongs to Pads, so Pads comes first although the Keys note was added
    // after Pads' first control. Within Pads the order is newest first too: CC 2, then CC 1.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].source, padsId);
    EXPECT_EQ(devices[0].bindings.size(), 2u);
    EXPECT_EQ(devices[0].bindings[0].control, cc(padsId, 2));
    EXPECT_EQ(devices[1].name, "Disconnected Device");
    // Compares the two colors with each other instead of with a fixed value, so the check does not
    // depend on the palette in use.
    EXPECT_NE(table(1)->nameLabel()->palette().color(QPalette::WindowText),
              table(0)->nameLabel()->palette().color(QPalette::WindowText))
        << "an absent device's name is dimmed";
}

TEST_F(MIDITab, ControlTextsAndTransposeLabels) {
    struct Case {
        MIDIControl control;
        const char* text;
    };
    // Channels are stored from 0 and shown from 1, so channel 9 reads "Ch 10". Note 36 is C2
    // because 36 / 12 - 1 = 2 with remainder 0. Pitch bend shows no number.
    for (const Case& c : {Case{note(padsId, 36, 9), "Ch 10 · Note C2"}, Case{cc(padsId, 7, 0), "Ch 1 · CC 7"},
                          Case{MIDIControl{padsId, 0, MIDIControlKind::pitchBend, 0}, "Ch 1 · Pitch Bend"}})
        EXPECT_EQ(MIDIDeviceTable::controlText(c.control), QString::fromUtf8(c.text));
    EXPECT_EQ(MIDIDeviceTable::transposeText(12), "+12");
    EXPECT_EQ(MIDIDeviceTable::transposeText(0), "0");
    EXPECT_EQ(MIDIDeviceTable::transposeText(-5), "-5");
}

// A stored binding whose channel, number or transpose lies outside MIDI's ranges never reaches
// a row: it is left out alone, the tab says so, and the good one beside it is shown as stored.
TEST_F(MIDITab, StoredControlsOutsideMIDIsRangesAreLeftOutAloneAndSaidSo) {
    // Each record breaks one range. 16 and 128 lie just past the last channel (15) and the last
    // number (127). The 64-bit extremes catch a check made after narrowing: cut to 32 bits, the
    // lowest value becomes 0 and would pass as a valid note.
    const char* bad[] = {
        R"({"control":{"source":31,"channel":9223372036854775807,"kind":"note","number":60},"device":"Pads","mode":"button"})",
        R"({"control":{"source":31,"channel":0,"kind":"note","number":-9223372036854775808},"device":"Pads","mode":"button"})",
        R"({"control":{"source":31,"channel":16,"kind":"controlChange","number":7},"device":"Pads","mode":"button"})",
        R"({"control":{"source":31,"channel":0,"kind":"controlChange","number":128},"device":"Pads","mode":"button"})",
        R"({"control":{"source":31,"channel":0,"kind":"note","number":1},"device":"Pads","mode":"button","transpose":-9223372036854775808})",
    };
    // Sits on the limits that are still accepted: channel 15, note 127 and transpose -48. A range
    // check that is off by one would drop this record as well.
    const std::string good =
        R"({"control":{"source":31,"channel":15,"kind":"note","number":127},"device":"Pads","mode":"button","transpose":-48})";
    for (const char* record : bad) {
        defaults.set(MIDIMappingsModel::bindingsKey, QByteArray::fromStdString("[" + good + "," + record + "]"));
        // The list holds a source id followed by its route. The route is needed because the
        // transpose column, read below as column 3, exists only in a forwarded device's table.
        defaults.set(MIDIMappingsModel::forwardingKey, QByteArray(R"([31,{"destination":90}])"));
        tab.reset();
        // Keeps what the model prints while loading the bad record out of the test's output. The
        // text itself is not checked.
        testing::internal::CaptureStderr();
        makeModel();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(model->bindings().size(), 1u) << record;
        makeTab();
        ASSERT_EQ(tab->tables().size(), 1u) << record;
        EXPECT_EQ(table()->table()->rowCount(), 1);
        // Note 127 is G9: 127 / 12 gives 10, less 1 is octave 9, and the remainder 7 is G. Channel
        // 15 is shown as 16.
        EXPECT_EQ(table()->table()->item(0, 0)->text(), QString::fromUtf8("Ch 16 · Note G9"));
        auto* stepper = qobject_cast<QSpinBox*>(table()->table()->cellWidget(0, 3));
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(stepper->value(), -48) << "shown as stored";
        EXPECT_FALSE(tab->leftOutNote()->isHidden());
        // The count is 1 because the route and the good binding were both read; only the bad
        // record is left out.
        EXPECT_EQ(tab->leftOutNote()->text(), "1 stored mapping or route could not be read and is left out.");
    }
    // With the good record alone the note has to be hidden again, which shows that it depends on
    // what was left out and not on a binding at the limits.
    defaults.set(MIDIMappingsModel::bindingsKey, QByteArray::fromStdString("[" + good + "]"));
    tab.reset();
    makeModel();
    makeTab();
    EXPECT_TRUE(tab->leftOutNote()->isHidden());
}

// A stored route of a source that has no binding forwards: it is listed under the source's
// name, connected or not, with no rows, and can be switched off.
TEST_F(MIDITab, ARouteOfADeviceWithoutBindingsIsListedAndCanBeSwitchedOff) {
    destinations = {{90, "test:Kit in", "Kit"}, {91, "test:Synth in", "Synth"}};
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        // Written anew for each pass, since the pass before ended by switching this route off.
        defaults.set(MIDIMappingsModel::forwardingKey, QByteArray(R"([-32,{"destination":91}])"));
        tab.reset();
        makeModel();
        // In the second pass no source is set at all, so the name has to come from somewhere other
        // than a connected device.
        if (connected) model->setSources({source(keysId, "Kit"), source(padsId, "Pads")});
        model->add(cc(padsId, 7));
        makeTab();
        ASSERT_EQ(tab->tables().size(), 2u);
        // The route was stored before the Pads binding was added, yet the device with a binding is
        // listed ahead of the one that has just a route.
        EXPECT_EQ(table(0)->source(), padsId) << "devices with bindings first";
        MIDIDeviceTable* kit = table(1);
        EXPECT_EQ(kit->source(), keysId);
        EXPECT_EQ(kit->nameLabel()->text(), connected ? "Kit" : "Disconnected Device");
        EXPECT_EQ(kit->table()->rowCount(), 0);
        EXPECT_EQ(kit->forwardTo()->currentText(), "Synth");
        EXPECT_FALSE(tab->tolerance()->isHidden());

        // Removing another device's binding leaves the route alone.
        table(0)->table()->selectRow(0);
        tab->removeButton()->click();
        ASSERT_EQ(tab->tables().size(), 1u);
        EXPECT_EQ(model->forwarding().count(keysId), 1u);

        // Pads' table is gone, so index 0 is now the routed device. With neither a binding nor a
        // route left, it drops off the list.
        choose(table(0)->forwardTo(), "None");
        EXPECT_TRUE(model->forwarding().empty());
        EXPECT_TRUE(tab->tables().empty());
    }
}

TEST_F(MIDITab, ARouteSwitchesTheColumnsFromActionsToForwarding) {
    // The second destination has the same name as the source used below. It must be missing from
    // that source's picker, or the device could be forwarded to itself.
    destinations = {{90, "test:Synth in", "Synth"}, {91, "test:Pads in", "Pads"}};
    makeModel();
    model->setSources({source(padsId, "Pads")});
    model->add(note(padsId, 36, 9));
    model->add(cc(padsId, 7));
    makeTab();
    MIDIDeviceTable* device = table();
    EXPECT_EQ(headers(device), QStringList({"Control", "Type", "Action"}));
    EXPECT_EQ(device->table()->height(), MIDIDeviceTable::rowHeight * 2 + MIDIDeviceTable::tableChrome);
    EXPECT_EQ(device->routeQuantize(), nullptr);
    EXPECT_EQ(comboItems(device->forwardTo()), QStringList({"None", "—", "Synth"})) << "never the device itself";

    choose(device->forwardTo(), "Synth");
    ASSERT_EQ(model->forwarding().count(padsId), 1u);
    // The route keeps the destination's id, not the title picked in the list.
    EXPECT_EQ(model->forwarding().at(padsId).destination, 90);
    // Fetched again because the route changes the table's columns and row height.
    device = table();
    ASSERT_NE(device->routeQuantize(), nullptr);
    EXPECT_EQ(device->routeQuantize()->currentText(), "Off");
    EXPECT_EQ(headers(device), QStringList({"Control", "Type", "Quantize", "Transpose"}));
    EXPECT_EQ(device->table()->height(), MIDIDeviceTable::routedRowHeight * 2 + MIDIDeviceTable::tableChrome);

    // Row 0 is the CC (newest first), row 1 the note.
    EXPECT_EQ(device->table()->item(1, 1)->text(), "Button") << "a note is always a button";
    QComboBox* quantize = picker(device, 1, 2);
    ASSERT_NE(quantize, nullptr);
    EXPECT_EQ(comboItems(quantize),
              QStringList({"Default (Off)", "Off", "—", "1", "2", "4", "8", "8T", "16", "16T", "32"}));
    EXPECT_EQ(picker(device, 0, 2), nullptr) << "a fader has no quantize";
    EXPECT_EQ(device->table()->cellWidget(0, 3), nullptr) << "nor a transpose";

    choose(device->routeQuantize(), "8T");
    EXPECT_EQ(model->forwarding().at(padsId).quantize, MIDIQuantize(MIDIQuantize::eighthTriplet));
    // The note has no quantize of its own, so its first item names the grid it takes from the
    // route, and that label follows the route's new value.
    EXPECT_EQ(picker(table(), 1, 2)->itemText(0), "Default (8T)");

    auto* stepper = qobject_cast<QSpinBox*>(table()->table()->cellWidget(1, 3));
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->minimum(), -48);
    EXPECT_EQ(stepper->maximum(), 48);
    // A spin box signals a value set from code, so this needs no extra signal as the pickers do.
    // Index 1 in the model's list is the note, the same position as its row.
    stepper->setValue(12);
    EXPECT_EQ(model->bindings()[1].transpose, 12);
    stepper = qobject_cast<QSpinBox*>(table()->table()->cellWidget(1, 3));
    EXPECT_EQ(stepper->text(), "+12");

    choose(table()->forwardTo(), "None");
    EXPECT_TRUE(model->forwarding().empty());
    EXPECT_EQ(headers(table()), QStringList({"Control", "Type", "Action"}));
    // Choosing the same destination again must not bring back the 8T set above: switching a route
    // off drops its quantize with it.
    choose(table()->forwardTo(), "Synth");
    EXPECT_EQ(table()->routeQuantize()->currentText(), "Off") << "a new route starts without its old grid";
}

TEST_F(MIDITab, ARouteToAMissingDestinationStaysChosen) {
    makeModel();
    model->add(cc(padsId, 7));
    model->setForwarding(77, padsId);
    makeTab();
    EXPECT_EQ(table()->forwardTo()->currentText(), "Disconnected Device");
}

TEST_F(MIDITab, ActionsFitTheControlsKindAndMode) {
    makeModel();
    model->setSources({source(padsId, "Pads")});
    model->add(cc(padsId, 7));
    model->setAction(MIDIAction::tempo, cc(padsId, 7));
    makeTab();
    QComboBox* actions = picker(table(), 0, 2);
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->currentText(), MIDIAction::tempo.title());
    EXPECT_EQ(actions->findText(MIDIAction::tempoUp.title()), -1) << "a fader offers no button actions";

    // Changing the mode changes which actions are offered, so the action picker is fetched again
    // afterwards.
    choose(picker(table(), 0, 1), "Button");
    EXPECT_EQ(model->bindings()[0].mode, MIDIControlMode::button);
    actions = picker(table(), 0, 2);
    EXPECT_EQ(actions->currentText(), "None") << "the continuous action does not fit a button";
    // The picker's "None" is display only. Writing it back to the model would lose the stored
    // action just because the mode was changed.
    EXPECT_EQ(model->bindings()[0].action, MIDIAction::tempo) << "and stays stored";
    EXPECT_GE(actions->findText(MIDIAction::tempoUp.title()), 0);
    choose(actions, MIDIAction::tempoUp.title());
    EXPECT_EQ(model->bindings()[0].action, MIDIAction::tempoUp);

    // Every group shown has at least one item below its header.
    for (int index = 0; index + 1 < actions->count(); ++index) {
        // A header is a disabled item with text. Separators are disabled too but have no text,
        // hence the second condition. Stopping one short of the end keeps index + 1 valid.
        const bool header = !(actions->model()->flags(actions->model()->index(index, 0)) & Qt::ItemIsEnabled) &&
                            actions->itemText(index) != "";
        if (header) {
            // A header directly followed by a separator would be a group with nothing in it to
            // choose.
            EXPECT_NE(actions->itemData(index + 1, Qt::AccessibleDescriptionRole).toString(), "separator");
        }
    }
}

// "Follow Playhead" is one entry: the transport action of that name does the same as the
// timeline's, and a binding stored with either shows that entry.
TEST_F(MIDITab, FollowPlayheadIsOfferedOnce) {
    makeModel();
    model->add(note(padsId, 36));
    model->add(note(padsId, 37));
    model->setAction(MIDIAction::playback(ShortcutAction::followPlayhead), note(padsId, 36));
    model->setAction(MIDIAction::followPlayhead, note(padsId, 37));
    makeTab();
    // Rows run newest first: row 0 is note 37 with the timeline's action, row 1 is note 36 with
    // the transport action.
    for (int row : {0, 1}) {
        QComboBox* actions = picker(table(), row, 2);
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(comboItems(actions).count("Follow Playhead"), 1) << row;
        EXPECT_EQ(actions->currentText(), "Follow Playhead") << row;
    }
    EXPECT_EQ(model->bindings()[1].action, MIDIAction::playback(ShortcutAction::followPlayhead)) << "stored as it was";
    // Picks the entry that is already shown. The choice still counts as the user's and replaces
    // the stored transport action with the timeline's, whereas merely showing the binding left it
    // alone.
    choose(picker(table(), 1, 2), "Follow Playhead");
    EXPECT_EQ(model->bindings()[1].action, MIDIAction::followPlayhead);
}

TEST_F(MIDITab, ToleranceShowsWithTheFirstRouteAndStoresItsShare) {
    makeModel();
    model->add(cc(padsId, 7));
    makeTab();
    EXPECT_TRUE(tab->tolerance()->isHidden());
    // No destination 90 is set up here; a stored route is enough to show the tolerance.
    model->setForwarding(90, padsId);
    EXPECT_FALSE(tab->tolerance()->isHidden());
    EXPECT_EQ(comboItems(tab->tolerance()), QStringList({"Off", "—", "10 %", "25 %", "50 %"}));
    EXPECT_EQ(tab->tolerance()->currentText(), "25 %");
    choose(tab->tolerance(), "Off");
    // The tolerance is stored as a share, not a percentage: "Off" is 0.0, and the 0.3 set next
    // would be 30 %, which is not among the items.
    EXPECT_EQ(defaults.number(MIDIMappingsModel::toleranceKey), 0.0);
    model->setForwardingTolerance(0.3);
    EXPECT_EQ(tab->tolerance()->currentIndex(), -1) << "a share the picker does not offer chooses nothing";

    // Removing a device's last binding removes its table and its route.
    table()->table()->selectRow(0);
    EXPECT_EQ(tab->selection(), std::set<MIDIControl>({cc(padsId, 7)}));
    ASSERT_TRUE(tab->removeButton()->isEnabled());
    tab->removeButton()->click();
    EXPECT_TRUE(tab->tables().empty());
    EXPECT_TRUE(model->forwarding().empty());
    EXPECT_TRUE(tab->selection().empty());
    EXPECT_FALSE(tab->removeButton()->isEnabled());
    EXPECT_TRUE(tab->tolerance()->isHidden());
}

TEST_F(MIDITab, LearningFollowsTheTabAndTheWindowsActivity) {
    makeModel();
    model->setSources({source(padsId, "Pads"), source(keysId, "Keys")});
    // Twelve rows make the list longer than the window. Being newest first, they leave CC 0 in the
    // last row, which the scrolling check below relies on.
    for (int number = 0; number < 12; ++number) model->add(cc(padsId, number));
    QTabWidget window;
    window.addTab(new QWidget, "Other");
    makeTab();
    // The tab widget becomes the owner, so the fixture must give the tab up or it would be deleted
    // twice. From here on the test uses the plain pointer.
    window.addTab(tab.release(), "MIDI");
    auto* shown = static_cast<MIDISettings*>(window.widget(1));
    window.resize(SettingsWindow::tabWidth, 500);
    window.show();
    window.activateWindow();
    // The window system reports activation through the event loop, so it has to be waited for.
    // Switching tabs takes effect at once and is checked without waiting.
    ASSERT_TRUE(AppTest::processUntil([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_FALSE(model->isLearning()) << "the tab is not on screen";
    window.setCurrentIndex(1);
    EXPECT_TRUE(model->isLearning());

    // A new controller's knob: its table comes first with the row selected and focused.
    model->handle({cc(keysId, 5), 64});
    ASSERT_EQ(shown->tables().size(), 2u);
    EXPECT_EQ(shown->tables()[0]->source(), keysId);
    EXPECT_EQ(shown->selection(), std::set<MIDIControl>({cc(keysId, 5)}));
    EXPECT_EQ(shown->focusedTable(), keysId);
    ASSERT_TRUE(shown->revealed().has_value());
    EXPECT_TRUE(AppTest::processUntil([&] { return shown->tables()[0]->table()->hasFocus(); }));

    // The last row of the long table, twice: two reveals, the list scrolled down to it.
    model->handle({cc(padsId, 0), 10});
    // Both messages reveal the same row, so the row cannot tell them apart. The id can: a new one
    // means the second message asked for a reveal of its own.
    const QUuid first = shown->revealed()->id;
    model->handle({cc(padsId, 0), 11});
    EXPECT_NE(shown->revealed()->id, first);
    ASSERT_NE(shown->scrollAnimation(), nullptr) << "the reveal is animated";
    ASSERT_TRUE(AppTest::processUntil([&] { return shown->scrollAnimation() == nullptr; }));
    EXPECT_GT(shown->list()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(shown->focusedTable(), padsId);

    // Another window in front: mapped controls act again; back: learning again.
    QWidget other;
    other.show();
    other.activateWindow();
    // Learning must stop when the window loses activity, even though the tab is still its current
    // page.
    ASSERT_TRUE(AppTest::processUntil([&] { return !model->isLearning(); }));
    window.activateWindow();
    ASSERT_TRUE(AppTest::processUntil([&] { return model->isLearning(); }));
    window.setCurrentIndex(0);
    EXPECT_FALSE(model->isLearning()) << "leaving the tab clears the learner";
}

TEST_F(MIDITab, RevealPutsTheRowAtItsShareOfTheVisibleArea) {
    struct Case {
        int top, height, viewport;
        std::size_t row, rows;
        int target;
    };
    // The expected target is the row's center less the same share of the viewport. For row 9 of 10
    // the center is 400 + 400 * 0.95 = 780 and the share 320 * 0.95 = 304, giving 476. A single
    // row has share 0.5: 50 - 160 = -110, so the result may be negative and is not clamped here.
    for (const Case& c : {Case{0, 100, 320, 0, 1, -110}, Case{400, 400, 320, 9, 10, 400 + 380 - 304},
                          Case{400, 400, 320, 0, 10, 400 + 20 - 16}})
        EXPECT_EQ(MIDISettings::revealTarget(c.top, c.height, c.viewport, c.row, c.rows), c.target) << c.top << " " << c.row;
}

TEST_F(MIDITab, WithoutAJackServerBothTabsSayWhyAndNoAlertOpens) {
    // Declared first so that it is destroyed last and covers the model, the device settings and
    // the window.
    NoJackServer none;
    makeModel();
    model->add(cc(padsId, 7));
    testing::internal::CaptureStderr();
    model->start();
    DeviceSettings::Setup setup;
    setup.defaults = &defaults;
    setup.link = link;
    DeviceSettings devices(setup);
    // The failure is reported some time after start(), so both error texts are read once MIDI has
    // settled. The capture stays open until then to include the status line.
    ASSERT_TRUE(midiSettled());
    const std::string said = testing::internal::GetCapturedStderr();
    // Model, device settings and both tabs are all compared with this one sentence, so the user
    // reads the same words everywhere. The hexadecimal status belongs on standard error and must
    // not appear in it.
    const QString sentence = QStringLiteral("MIDI is not available: ") + JackMidiClient::Failure::serverUnavailableText;
    EXPECT_EQ(model->error(), sentence);
    EXPECT_EQ(devices.midiUnavailable(), sentence);
    EXPECT_EQ(devices.error(), std::nullopt) << "no server is no device fault";
    EXPECT_EQ(sentence.indexOf("0x"), -1);
    EXPECT_NE(said.find("status 0x"), std::string::npos) << "the status bits go to standard error: " << said;

    SettingsWindow::Pages pages;
    pages.devices = [&] { return new DevicesTab(devices); };
    pages.midi = [&] { return new MIDISettings(*model, [] { return std::vector<MIDIDestination>{}; }); };
    SettingsWindow window(defaults, pages);
    window.show();
    auto* devicesTab = qobject_cast<DevicesTab*>(window.page(SettingsTab::devices));
    auto* midiTab = qobject_cast<MIDISettings*>(window.page(SettingsTab::midi));
    ASSERT_NE(devicesTab, nullptr);
    ASSERT_NE(midiTab, nullptr);
    // Each tab is visited twice, so that coming back to a page is tested as well as showing it for
    // the first time.
    for (SettingsTab visit : {SettingsTab::devices, SettingsTab::midi, SettingsTab::devices, SettingsTab::midi}) {
        window.setTab(visit);
        AppTest::processFor(0.05);
        EXPECT_EQ(devicesTab->alert(), nullptr);
        // Looks through all top-level widgets, because a dialog opened by something other than the
        // Devices tab would not show up in its alert().
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QMessageBox*>(top) && top->isVisible()) << "no dialog opens";
    }
    EXPECT_EQ(devicesTab->midiWarning()->text(), sentence);
    EXPECT_FALSE(devicesTab->midiWarning()->isHidden());
    EXPECT_EQ(midiTab->status()->text(), sentence);
    EXPECT_EQ(midiTab->status()->palette().color(QPalette::WindowText), QColor(255, 159, 10));
    ASSERT_EQ(midiTab->tables().size(), 1u) << "stored bindings stay listed";
    choose(picker(midiTab->tables()[0], 0, 1), "Button");
    EXPECT_EQ(model->bindings()[0].mode, MIDIControlMode::button) << "and editable";
}

// A long status (why MIDI or forwarding waits) wraps within the tab instead of being cut at
// the window's edge.
TEST_F(MIDITab, ALongStatusWrapsWithinTheTab) {
    NoJackServer none;
    makeModel();
    model->add(cc(padsId, 7));
    model->setForwarding(9, padsId);
    testing::internal::CaptureStderr();
    model->start();
    ASSERT_TRUE(midiSettled());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(model->error().has_value());
    makeTab();
    tab->show();
    AppTest::processFor(0.05);
    QLabel* status = tab->status();
    ASSERT_FALSE(status->isHidden());
    // The width the text would take on a single line, used below to tell whether it has to wrap.
    const int needed = status->fontMetrics().horizontalAdvance(status->text());
    // Without this a short status would pass the checks below and prove nothing about wrapping.
    ASSERT_GT(needed, SettingsWindow::tabWidth / 2) << "a status long enough to need the room";
    // A label that does not wrap asks for the width of its whole text, which would push the tab's
    // minimum width past the window's.
    EXPECT_LE(tab->minimumSizeHint().width(), SettingsWindow::tabWidth) << "the text does not widen the tab";
    EXPECT_EQ(tab->width(), SettingsWindow::tabWidth);
    const QRect shown(status->mapTo(tab.get(), QPoint(0, 0)), status->size());
    EXPECT_LE(shown.right(), tab->width()) << "within the tab";
    // Text width depends on the fonts of the machine, so two lines are required only where one is
    // too narrow.
    if (needed > status->width()) {
        EXPECT_GE(status->height(), 2 * status->fontMetrics().lineSpacing()) << "wrapped onto more lines";
    }
}

TEST_F(MIDITab, Screenshot) {
    // The picture covers both table layouts: Pads without a route shows actions, Keys with a route
    // shows quantize and transpose.
    destinations = {{90, "test:Synth in", "Synth"}};
    makeModel();
    model->setSources({source(padsId, "Pads"), source(keysId, "Keys")});
    model->add(cc(padsId, 7));
    model->setAction(MIDIAction::tempo, cc(padsId, 7));
    model->add(note(padsId, 36, 9));
    model->setAction(MIDIAction::tempoUp, note(padsId, 36, 9));
    model->setMode(MIDIControlMode::button, note(padsId, 36, 9));
    model->add(note(keysId, 60));
    model->add(note(keysId, 62));
    model->setTranspose(12, note(keysId, 62));
    model->setForwarding(90, keysId);
    SettingsWindow::Pages pages;
    pages.midi = [&] { return new MIDISettings(*model, [this] { return destinations; }); };
    // Has to be stored before the window is built, since nothing later in this test selects the
    // MIDI tab.
    defaults.set(QStringLiteral("settingsTab"), QStringLiteral("midi"));
    SettingsWindow window(defaults, pages);
    window.show();
    AppTest::processFor(0.05);
    EXPECT_TRUE(AppTest::matchesReference(window.grab().toImage(), QStringLiteral("settings-midi")));
}

// A keyboard user reaches every control of a learned mapping's table and leaves it: Tab goes
// through the row's pickers, on to "Remove", round to "Forward to"; Ctrl+Tab and Ctrl+Shift+Tab
// change the settings window's tab from the table and from a picker in it.
TEST_F(MIDITab, TheKeyboardReachesEveryControlAndCtrlTabChangesTheSettingsTab) {
    destinations = {{90, "test:Synth in", "Synth"}};
    makeModel();
    model->setSources({source(padsId, "Pads")});
    model->add(cc(padsId, 7));
    model->add(note(padsId, 36));
    SettingsWindow::Pages pages;
    pages.midi = [this] { return new MIDISettings(*model, [this] { return destinations; }); };
    SettingsWindow window(defaults, std::move(pages));
    window.setTab(SettingsTab::midi);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* shown = static_cast<MIDISettings*>(window.page(SettingsTab::midi));
    // Learned: its row selected, its table focused.
    model->handle({cc(padsId, 7), 64});
    ASSERT_FALSE(shown->tables().empty());
    MIDIDeviceTable* device = shown->tables()[0];
    ASSERT_TRUE(AppTest::processUntil([&] { return device->table()->hasFocus(); }));

    std::set<QWidget*> reached;
    // Sixty steps are meant to go all the way round. Widgets are collected in a set, so the checks
    // say what is reached, not in which order or how often.
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_TRUE(reached.contains(shown->removeButton()));
    EXPECT_TRUE(reached.contains(device->forwardTo()));
    EXPECT_TRUE(reached.contains(device->table()->cellWidget(0, 2))) << "a row's action picker";

    // Tried from the table and from a picker inside it, as either could take the Tab key for its
    // own navigation before the window sees it.
    for (QWidget* from : {static_cast<QWidget*>(device->table()), device->table()->cellWidget(0, 2)}) {
        window.setTab(SettingsTab::midi);
        from->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(window.tab(), SettingsTab::remote) << from->metaObject()->className();
        window.setTab(SettingsTab::midi);
        from->setFocus();
        // Qt delivers Shift+Tab as Key_Backtab, so the backward step is sent that way. The two
        // results place MIDI between Shortcuts and Remote.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(window.tab(), SettingsTab::shortcuts) << from->metaObject()->className();
    }
}

// Every object of the tab, with a learned mapping and a forwarded device, answers what a screen
// reader asks (in a forked child, each call bounded): its tables by row, column and index, the
// pickers in their rows, the scrolling list.
TEST_F(MIDITab, EveryObjectOfTheTabAnswersScreenReaders) {
    // Switched on before the tab is built, so that the widgets are created with accessibility
    // already active.
    QAccessible::setActive(true);
    destinations = {{90, "test:Synth in", "Synth"}};
    makeModel();
    model->setSources({source(padsId, "Pads"), source(keysId, "Keys")});
    for (int number = 0; number < 8; ++number) model->add(cc(padsId, number));
    model->add(note(keysId, 36));
    // A fader of the forwarded device: neither quantized nor transposed.
    model->add(cc(keysId, 1));
    model->setForwarding(90, keysId);
    makeTab();
    tab->show();
    const AppTest::BoundedRun run = AppTest::crawlBounded({{QAccessible::queryAccessibleInterface(tab.get()), "MIDI tab"}});
    EXPECT_EQ(AppTest::misnamedControls(tab.get()), std::vector<std::string>{}) << "every control the keyboard reaches is named by its label";
    EXPECT_EQ(AppTest::blankCells(tab.get()), std::vector<std::string>{}) << "no cell is blank";
    EXPECT_EQ(run.fault, "");
    std::string failures;
    // Joined into one string so that a failed comparison prints every failure at once.
    for (const std::string& line : run.failures) failures += line + "\n";
    EXPECT_EQ(failures, "");
    // The rows' pickers are reached through their cells.
    const auto named = [&](const char* role, const char* name) {
        return std::any_of(run.reports.begin(), run.reports.end(), [&](const std::string& line) {
            // Report lines begin with role, tab, name, tab. Finding the text at position 0 tests
            // for a prefix, and the closing tab makes the name match as a whole, so "Type" does
            // not match a longer name that starts with it. In the calls below, 2e is the picker's
            // role, 1d the cell's and 34 the stepper's.
            return line.rfind(std::string(role) + "\t" + name + "\t", 0) == 0;
        });
    };
    EXPECT_TRUE(named("2e", "Type")) << "a fader's type picker, named by what it is";
    EXPECT_TRUE(named("1d", "Fader / Knob")) << "its cell, named by what the picker shows";
    EXPECT_TRUE(named("34", "Transpose")) << "a note's transpose stepper";
    EXPECT_TRUE(named("1d", "not quantized")) << "a fader's empty quantize cell says what it lacks";
    EXPECT_TRUE(named("1d", "not transposed"));
}
