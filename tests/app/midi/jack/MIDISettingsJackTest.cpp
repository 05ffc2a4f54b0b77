// The MIDI settings tab learning from a real controller on JACK (scripts/with-midi): a knob of a
// new controller moved while the tab shows in the active window, and mapped controls acting
// again once the window is no longer active.
#include "app/midi/MIDISettings.h"
#include "app/midi/MappingsFixture.h"
#include "core/engine/midi/JackPeer.h"
#include "platform/JackMidiClient.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>

#include <unistd.h>

#include <algorithm>

namespace {

class MIDITabOnJack : public MappingsFixture {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "run this suite under scripts/with-midi"; }
};

}  // namespace

TEST_F(MIDITabOnJack, AKnobOfANewControllerIsLearnedAndRevealedWhileTheWindowIsActive) {
    midi_test::JackPeer knobs("tab-knobs-" + std::to_string(getpid()), midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(knobs.ok());
    const std::int32_t source = JackMidiClient::idOf(knobs.outName());
    makeModel();
    bind(cc(source, 64), MIDIAction::tempoUp, MIDIControlMode::button);
    document->setTempo(std::optional<double>(120));
    model->start();
    ASSERT_TRUE(midiSettled());
    ASSERT_FALSE(model->error());
    ASSERT_TRUE(AppTest::processUntil([&] { return model->sourceName(source).has_value(); }));

    MIDISettings tab(*model, [this] { return destinations; });
    tab.resize(880, 480);
    tab.show();
    tab.activateWindow();
    ASSERT_TRUE(AppTest::processUntil([&] { return model->isLearning(); }));

    knobs.send({{0xB0, 21, 40}});
    ASSERT_TRUE(AppTest::processUntil([&] { return tab.selection() == std::set<MIDIControl>{cc(source, 21)}; }));
    ASSERT_FALSE(tab.tables().empty());
    EXPECT_EQ(tab.tables()[0]->source(), source);
    EXPECT_EQ(tab.tables()[0]->bindings()[0].control, cc(source, 21)) << "the new binding is the first row";
    EXPECT_TRUE(AppTest::processUntil([&] { return tab.tables()[0]->table()->hasFocus(); }));
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 120);

    // Another window in front: the mapped button acts again.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(AppTest::processUntil([&] { return !model->isLearning(); }));
    knobs.send({{0xB0, 64, 127}});
    EXPECT_TRUE(AppTest::processUntil([&] { return document->tempo().value_or(0) > 120; }));
}
