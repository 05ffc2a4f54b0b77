// A JACK server that stops answering (its process stopped, as a stopped server or one held by a
// stopped client under --sync): the window never waits for it. The device settings and the
// mappings made and started meanwhile, as at a launch, are made at once; the MIDI and Devices
// tabs say the server does not answer; the event loop turns all along; and once the server
// answers again, everything lists and listens again by itself.
#include "app/document/DeviceSettings.h"
#include "app/document/MIDIServerQueue.h"
#include "app/midi/MIDISettings.h"
#include "app/midi/MappingsFixture.h"
#include "app/settings/DevicesTab.h"
#include "app/support/MainThreadProbe.h"
#include "core/engine/midi/JackPeer.h"
#include "platform/JackMidiClient.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

struct SilentServer : MappingsFixture {
    const std::string suffix = std::to_string(getpid());

    void SetUp() override { ASSERT_TRUE(midi_test::Server::pid()) << "run this suite under scripts/with-midi"; }

    DeviceSettings::Setup devicesSetup() {
        DeviceSettings::Setup setup;
        setup.defaults = &defaults;
        setup.link = link;
        return setup;
    }

    static bool lists(const MIDIMappingsModel& mappings, std::int32_t source) {
        return std::any_of(mappings.sources().begin(), mappings.sources().end(), [&](const MIDISource& s) { return s.id == source; });
    }
    static bool lists(const DeviceSettings& devices, std::int32_t destination) {
        return std::any_of(devices.midiDestinations().begin(), devices.midiDestinations().end(),
                           [&](const MIDIDestination& d) { return d.id == destination; });
    }
};

}  // namespace

TEST_F(SilentServer, TheWindowNeverWaitsTheTabsSaySoAndEverythingActsAgainOnceItAnswers) {
    midi_test::JackPeer knobs("silent-knobs-" + suffix, midi_test::JackPeer::outputOnly);
    midi_test::JackPeer synth("silent-synth-" + suffix, midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(knobs.ok() && synth.ok());
    const std::int32_t knobsId = JackMidiClient::idOf(knobs.outName()), synthId = JackMidiClient::idOf(synth.inName());
    DeviceSettings devices(devicesSetup());
    makeModel();
    model->start();
    ASSERT_TRUE(midiSettled());
    ASSERT_TRUE(AppTest::processUntil([&] { return lists(*model, knobsId) && lists(devices, synthId); }));
    MIDISettings midiTab(*model, [&] { return devices.midiDestinations(); });
    DevicesTab devicesTab(devices);
    midiTab.show();
    devicesTab.show();
    const QString silent = QStringLiteral("The JACK server does not answer.");
    const auto sayTheServerIsSilent = [&] {
        return midiTab.status()->text() == silent && devicesTab.midiWarning()->isVisibleTo(&devicesTab) &&
               devicesTab.midiWarning()->text() == silent;
    };
    EXPECT_FALSE(sayTheServerIsSilent());

    AppTest::MainThreadProbe probe;
    // Finding and stopping the server, and later going on, is the case's own work.
    std::optional<midi_test::ServerStopped> stopped;
    probe.aside([&] { stopped.emplace(); });
    ASSERT_TRUE(stopped->stopped());
    // What runs sees the server stall and finds it does not answer.
    ASSERT_TRUE(AppTest::processUntil(sayTheServerIsSilent, 15)) << "the tabs never said so";
    EXPECT_FALSE(MIDIServerQueue::shared().answers());
    EXPECT_TRUE(lists(*model, knobsId)) << "what was listed last stays";
    // A launch meanwhile: its settings and mappings are made and started at once.
    std::optional<DeviceSettings> launched;
    std::unique_ptr<MIDIMappingsModel> launchedMappings;
    EXPECT_LT(AppTest::MainThreadProbe::timeOf([&] {
                  launched.emplace(devicesSetup());
                  launchedMappings = std::make_unique<MIDIMappingsModel>(modelSetup());
                  launchedMappings->start();
              }),
              AppTest::longestStallSeconds);
    ASSERT_TRUE(AppTest::processUntil([&] { return launched->midiUnavailable() == silent && launchedMappings->error() == silent; }))
        << "a launch says so at once, the queue being held";
    AppTest::processFor(0.5);
    EXPECT_TRUE(launched->midiDestinations().empty());

    probe.aside([&] { stopped->resume(); });
    EXPECT_FALSE(stopped->expired()) << "nothing waited for the server";
    ASSERT_TRUE(AppTest::processUntil(
        [&] {
            return !sayTheServerIsSilent() && !launchedMappings->error() && !launched->midiUnavailable() &&
                   lists(*launchedMappings, knobsId) && lists(*launched, synthId);
        },
        20))
        << "the tabs still say so, or the launch listed nothing";
    EXPECT_TRUE(midiTab.status()->text().isEmpty() || midiTab.status()->text() != silent);
    EXPECT_FALSE(devicesTab.midiWarning()->isVisibleTo(&devicesTab));
    // The controller is heard again.
    ASSERT_TRUE(AppTest::processUntil(
        [&] {
            probe.aside([&] { knobs.send({{0xB0, 7, 99}}); });
            const auto found = model->values().find(cc(knobsId, 7));
            return found != model->values().end() && found->second == 99;
        },
        20));
    EXPECT_LT(probe.longest(), AppTest::longestStallSeconds) << "the event loop turned all along";
}
