/*
 * Checks how the device settings turn stored and chosen values into engine requests and changes on
 * the sound server. A typical case makes the settings over the fixture's defaults, starts the fake
 * engine, registers a player, changes a setting and compares the requests recorded since a noted
 * count. Sink volume and mute are read back through pactl, and what the server or engine reports
 * later is awaited with the event loop running. Stored values must be set before makeSettings to
 * be there when the settings are created.
 */
#include "DevicesFixture.h"

namespace {

using Fixture = DevicesFixture;

// Keeps the order of sending, so back() is the pair of gains the player ends up with. The result
// is empty if nothing matched, and back() must not be called on it then.
std::vector<PlayerCommand::SetLevels> levelsSentTo(const std::vector<EngineRequest>& requests, const Uuid& player) {
    std::vector<PlayerCommand::SetLevels> found;
    for (const EngineRequest& request : requests)
        if (const auto* command = std::get_if<EngineRequest::Player>(&request.value); command && command->id == player)
            if (const auto* levels = std::get_if<PlayerCommand::SetLevels>(&command->command.value)) found.push_back(*levels);
    return found;
}

// The cases below pass the whole request history and look at back(), the output the player was
// last sent to. That needs at least one earlier output command, which registering a main player
// provides.
std::vector<PlayerCommand::SetOutput> outputsSentTo(const std::vector<EngineRequest>& requests, const Uuid& player) {
    std::vector<PlayerCommand::SetOutput> found;
    for (const EngineRequest& request : requests)
        if (const auto* command = std::get_if<EngineRequest::Player>(&request.value); command && command->id == player)
            if (const auto* output = std::get_if<PlayerCommand::SetOutput>(&command->command.value)) found.push_back(*output);
    return found;
}

}  // namespace

TEST_F(Fixture, NothingStoredPlaysOnTheDefaultSinkAtFullLevelWithoutMonitor) {
    DeviceSettings& made = makeSettings();
    const auto target = made.mainTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->device.uid, "ravelmint_main");
    EXPECT_EQ(target->channel, 0);
    EXPECT_EQ(made.mainLevel(), 1.0);
    EXPECT_EQ(made.monitorLevel(), 1.0);
    EXPECT_EQ(made.cueMix(), 0.0);
    EXPECT_TRUE(made.levelsSetDeviceVolume());
    EXPECT_FALSE(made.hasMonitorOutput());
    EXPECT_FALSE(made.monitorIsMainOutput());
    EXPECT_FALSE(made.clockDestination());
    // A lookup by name does not fall back: no name gives no output, although mainTarget above
    // gives the default sink when nothing is stored.
    EXPECT_FALSE(made.output(std::nullopt));
    EXPECT_TRUE(made.output(std::string("ravelmint_quad")));
    EXPECT_FALSE(made.output(std::string("no_such_sink")));
}

TEST_F(Fixture, StoredValuesOutOfRangeAreReadSafely) {
    defaults.set("mainOutput", QString("ravelmint_main"));
    // Both outputs store the same impossible channel, so the case shows where they differ: the
    // main output falls back to channel 0, the monitor has no target at all.
    defaults.set("mainOutputChannel", qint64(4));
    defaults.set("monitorOutput", QString("ravelmint_main"));
    defaults.set("monitorOutputChannel", qint64(4));
    // The value is 1,099,511,627,776, beyond 32 bits. The shift has to be done on a qint64,
    // because shifting a 32-bit int by 40 is undefined.
    defaults.set("midiClockDestination", qint64(1) << 40);
    defaults.set("compressorAmount", 250.0);
    // The complaint is written while the settings are being created, so the capture must surround
    // makeSettings.
    testing::internal::CaptureStderr();
    DeviceSettings& made = makeSettings();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the stored MIDI clock destination is no MIDI endpoint id"), std::string::npos) << said;
    EXPECT_TRUE(defaults.contains("midiClockDestination")) << "kept until a destination is chosen";
    ASSERT_TRUE(made.mainTarget());
    EXPECT_EQ(made.mainTarget()->channel, 0) << "a stereo sink has no channel 4";
    EXPECT_FALSE(made.monitorTarget()) << "the monitor never falls back to channel 0";
    EXPECT_FALSE(made.clockDestination()) << "no MIDI id is that large";

    startEngine();
    const auto player = connectedPlayer();
    made.registerPlayer(player);
    const auto commands = commandsIn(engine->requests());
    ASSERT_EQ(only<PlayerCommand::SetOutput>(commands).size(), 1u);
    EXPECT_EQ(only<PlayerCommand::SetOutput>(commands)[0], (PlayerCommand::SetOutput{"ravelmint_main", 0}));
    ASSERT_EQ(only<PlayerCommand::SetCompressorAmount>(commands).size(), 1u);
    // The stored amount is a percentage and the engine takes a fraction: 250 is cut to 100 and
    // sent as 1.0.
    EXPECT_EQ(only<PlayerCommand::SetCompressorAmount>(commands)[0].amount, 1.0f) << "limited to 100";
}

TEST_F(Fixture, RegisteringAMainPlayerSendsEverythingInOrder) {
    DeviceSettings& made = makeSettings();
    startEngine();
    const auto player = connectedPlayer();
    // Requests sent while connecting are left out of the comparison by starting at this count.
    const std::size_t before = engine->requests().size();
    made.registerPlayer(player);
    const auto requests = requestsFrom(before);
    // The player's own commands come first: output, levels, then the compressor pair. The sync and
    // forwarding requests, which name no player, follow. Levels of 1 and 0 mean the player's own
    // signal in full and none of the reference. The forwarding request comes through the
    // applyForwarding hook that the fixture ties to its MIDI mappings.
    const std::vector<EngineRequest> expected{
        {EngineRequest::Player{player->id(), {PlayerCommand::SetOutput{"ravelmint_main", 0}}}},
        {EngineRequest::Player{player->id(), {PlayerCommand::SetLevels{1, 0}}}},
        {EngineRequest::Player{player->id(), {PlayerCommand::SetCompressorAmount{0}}}},
        {EngineRequest::Player{player->id(), {PlayerCommand::SetAntiPumping{true}}}},
        {EngineRequest::Sync{std::nullopt, std::nullopt, 0, 0}},
        {EngineRequest::Forward{{}, AppConfig::current().sync.forwardTolerance}},
    };
    EXPECT_EQ(requests, expected);

    const std::size_t beforeAmount = engine->requests().size();
    made.setCompressorAmount(37.5);
    // 37.5 percent becomes 0.375, which a float holds exactly, so comparing with == works. The
    // anti-pumping switch is sent again along with the amount.
    EXPECT_EQ(commandsIn(requestsFrom(beforeAmount)),
              (std::vector<PlayerCommand>{{PlayerCommand::SetCompressorAmount{0.375f}}, {PlayerCommand::SetAntiPumping{true}}}));
    EXPECT_EQ(defaults.number("compressorAmount"), 37.5);
}

TEST_F(Fixture, MonitorGainsFollowTheCueMixAndListening) {
    DeviceSettings& made = makeSettings();
    made.setMonitorOutput(std::string("ravelmint_quad"));
    startEngine();
    const auto heard = connectedPlayer();
    const auto silent = connectedPlayer();
    // Being in monitors() makes a player receive monitor gains; being in listening() as well makes
    // it audible. The second player is only in the first set, so it is sent 0 and 0 at each cue
    // mix.
    made.monitors().insert(heard);
    made.monitors().insert(silent);
    made.listening().insert(heard);

    struct Case {
        double cueMix;
        float own;
        float reference;
    };
    // The mix keeps the power constant: 0.7071 is the square root of one half, so at 0.5 the
    // squares of both gains add up to 1. At 0 only the player's own signal is heard, at 1 only the
    // reference.
    for (const Case& c : {Case{0, 1, 0}, Case{0.5, 0.7071f, 0.7071f}, Case{1, 0, 1}}) {
        const std::size_t before = engine->requests().size();
        made.setCueMix(c.cueMix);
        const auto requests = requestsFrom(before);
        const auto heardLevels = levelsSentTo(requests, heard->id());
        // Exactly one command per change, even in the first round, where the cue mix is set to the
        // 0 it already has.
        ASSERT_EQ(heardLevels.size(), 1u) << c.cueMix;
        EXPECT_NEAR(heardLevels[0].own, c.own, 1e-4) << c.cueMix;
        EXPECT_NEAR(heardLevels[0].reference, c.reference, 1e-4) << c.cueMix;
        EXPECT_EQ(levelsSentTo(requests, silent->id()), (std::vector<PlayerCommand::SetLevels>{{0, 0}})) << c.cueMix;
    }

    // Levels kept in the application are sent squared.
    const auto main = connectedPlayer(mainID);
    made.registerPlayer(main);
    // With device volume off, the level becomes a gain in the application: 0.5 is sent as 0.5 ×
    // 0.5 = 0.25. With it on, the sink would carry the level and the gain sent would stay 1.
    made.setLevelsSetDeviceVolume(false);
    const std::size_t before = engine->requests().size();
    made.setMainLevel(0.5);
    EXPECT_EQ(levelsSentTo(requestsFrom(before), mainID), (std::vector<PlayerCommand::SetLevels>{{0.25f, 0}}));
    // The loop left the cue mix at 1, which would put the whole monitor gain on the reference.
    // Back at 0, the squared level of 0.25 lands on the player's own signal.
    made.setCueMix(0);
    made.setMonitorLevel(0.5);
    EXPECT_EQ(made.monitorGains(true), (std::pair<float, float>{0.25f, 0}));
}

TEST_F(Fixture, LevelsMoveTheDeviceVolumeAndItsMute) {
    DeviceSettings& made = makeSettings();
    made.setLevelsSetDeviceVolume(false);
    made.setMainLevel(0.5);
    EXPECT_NEAR(decibels("ravelmint_main"), 0, 0.1) << "an in-application gain leaves the sink alone";
    startEngine();
    const auto main = connectedPlayer(mainID);
    made.registerPlayer(main);

    const std::size_t before = engine->requests().size();
    made.setLevelsSetDeviceVolume(true);
    // Turning it on carries the level of 0.5 over to the sink. 40 × log10(0.5) is about -12.04 dB,
    // the same attenuation as the squared gain of 0.25, since 20 × log10(0.25) gives the same
    // figure.
    EXPECT_NEAR(decibels("ravelmint_main"), 40 * std::log10(0.5), 0.1);
    const auto sent = levelsSentTo(requestsFrom(before), mainID);
    ASSERT_FALSE(sent.empty());
    // The gain goes back to full, or the level would be applied twice, once in the engine and once
    // by the sink.
    EXPECT_EQ(sent.back(), (PlayerCommand::SetLevels{1, 0}));
    EXPECT_TRUE(AppTest::processUntil([&] { return made.mainLevel() < 0.99; })) << "the level reads the sink's volume";

    // Turning it off gives the sink up where it is and starts the gain again from full.
    const std::size_t beforeOff = engine->requests().size();
    made.setLevelsSetDeviceVolume(false);
    EXPECT_NEAR(decibels("ravelmint_main"), 40 * std::log10(0.5), 0.1);
    EXPECT_EQ(defaults.number("mainLevel"), 1.0);
    EXPECT_EQ(levelsSentTo(requestsFrom(beforeOff), mainID).back(), (PlayerCommand::SetLevels{1, 0}));
    EXPECT_EQ(made.mainLevel(), 1.0);

    // Muted reads as 0; raising the level unmutes, 0 does not: device volume and in-application gain alike.
    for (const bool deviceVolume : {true, false}) {
        made.setLevelsSetDeviceVolume(deviceVolume);
        // The mute comes from outside the settings, so they learn of it through the event loop.
        // The wait makes sure they have seen it before the level is changed.
        pactl("set-sink-mute ravelmint_main 1");
        ASSERT_TRUE(AppTest::processUntil([&] { return made.mainLevel() == 0; })) << deviceVolume;
        made.setMainLevel(0);
        EXPECT_TRUE(muted("ravelmint_main")) << deviceVolume;
        made.setMainLevel(0.3);
        EXPECT_FALSE(muted("ravelmint_main")) << deviceVolume;
        EXPECT_TRUE(AppTest::processUntil([&] { return std::abs(made.mainLevel() - 0.3) < 0.01; })) << deviceVolume;
    }
    EXPECT_FALSE(made.error());
}

TEST_F(Fixture, AMonitorOnTheMainPairNeverUnmutesIt) {
    DeviceSettings& made = makeSettings();
    made.setMonitorOutput(std::string("ravelmint_main"));
    EXPECT_TRUE(made.monitorIsMainOutput());
    pactl("set-sink-mute ravelmint_main 1");
    // The monitor shares the muted sink, so its level reads 0 as well.
    ASSERT_TRUE(AppTest::processUntil([&] { return made.monitorLevel() == 0; }));
    made.setMonitorLevel(0.8);
    EXPECT_TRUE(muted("ravelmint_main"));
    EXPECT_NEAR(decibels("ravelmint_main"), 0, 0.1) << "the monitor level is a gain, not the main sink's volume";
    // 0.8 × 0.8 = 0.64 is computed although the sink is still muted and levels are set to move the
    // device volume: on a shared pair the sink's volume and mute belong to the main output.
    EXPECT_EQ(made.monitorGains(true), (std::pair<float, float>{0.64f, 0}));
}

TEST_F(Fixture, MainPlayersFollowAChosenSinkThatComesAndGoes) {
    SoundServer::TemporarySink extra("ravelmint_extra", 2);
    DeviceSettings& made = makeSettings();
    // The sink has to be known before it is chosen, because an absent choice plays on the default
    // sink.
    ASSERT_TRUE(AppTest::processUntil([&] { return made.output(std::string("ravelmint_extra")).has_value(); }));
    startEngine();
    const auto main = connectedPlayer(mainID);
    made.registerPlayer(main);
    made.setMainOutput(std::string("ravelmint_extra"));
    const auto extraOutput = PlayerCommand::SetOutput{"ravelmint_extra", 0};
    const auto defaultOutput = PlayerCommand::SetOutput{"ravelmint_main", 0};
    EXPECT_EQ(outputsSentTo(engine->requests(), mainID).back(), extraOutput);

    // Losing the chosen sink moves the player to the default one without an error and without
    // touching the stored choice.
    extra.unload();
    EXPECT_TRUE(AppTest::processUntil([&] { return outputsSentTo(engine->requests(), mainID).back() == defaultOutput; }));
    EXPECT_EQ(made.mainOutput(), "ravelmint_extra") << "the choice stays stored";
    EXPECT_FALSE(made.error());

    // The stored name is enough to move the player back; nothing is chosen again.
    SoundServer::TemporarySink again("ravelmint_extra", 2);
    EXPECT_TRUE(AppTest::processUntil([&] { return outputsSentTo(engine->requests(), mainID).back() == extraOutput; }));

    // The failure is pushed by the engine on its own, not as the reply to a request, and still has
    // to show up as the settings' error.
    engine->push(EngineMessage{EngineMessage::OutputFailed{mainID, EngineFailure(EngineFailure::Case::outputUnavailable)}});
    EXPECT_TRUE(AppTest::processUntil([&] {
        return made.error() == QString("Could not switch the output: it is not available right now.");
    }));
}

TEST_F(Fixture, PulsesOnAnOutputPairAreNotSentAndClockChoicesAreCounted) {
    DeviceSettings& made = makeSettings();
    startEngine();
    // Connects first, since these settings send sync requests over a live connection and do not
    // launch an engine themselves. No player is registered in this case.
    ASSERT_NE(link->connected(), nullptr);
    const auto lastSync = [&] { return onlyRequests<EngineRequest::Sync>(engine->requests()).back(); };

    made.setPulseOutput(std::string("ravelmint_quad"));
    EXPECT_EQ(lastSync(), (EngineRequest::Sync{std::nullopt, std::string("ravelmint_quad"), 0, 0}));
    made.setPulseOutput(std::string("ravelmint_main"));
    EXPECT_EQ(lastSync(), (EngineRequest::Sync{std::nullopt, std::nullopt, 0, 0})) << "the main pair";
    // Nothing is chosen for the pulses here. Moving the main output frees ravelmint_main, and the
    // settings send the stored pulse output again by themselves.
    made.setMainOutput(std::string("ravelmint_quad"));
    EXPECT_EQ(lastSync().pulseDevice, "ravelmint_main") << "the main output moved away";
    made.setMonitorOutput(std::string("ravelmint_main"));
    EXPECT_EQ(lastSync().pulseDevice, std::nullopt) << "the monitor pair, even without a monitor player";
    // Only the two setPulseOutput calls count, including the one whose output was held back.
    // Moving the main or monitor output adds nothing.
    EXPECT_EQ(usage->count("sync_pulses"), 2);

    made.setClockDestination(1234);
    // Choosing the same destination again counts as another use, whereas clearing it below does
    // not count and removes the stored value.
    made.setClockDestination(1234);
    EXPECT_EQ(usage->count("midi_clock"), 2);
    EXPECT_EQ(lastSync().clockDestination, 1234);
    EXPECT_EQ(defaults.integer("midiClockDestination"), 1234);
    made.setClockDestination(std::nullopt);
    EXPECT_EQ(usage->count("midi_clock"), 2);
    EXPECT_EQ(lastSync().clockDestination, std::nullopt);
    EXPECT_FALSE(defaults.contains("midiClockDestination"));
    made.setClockOffset(0.05);
    EXPECT_EQ(lastSync().offset, 0.05);
}

// The engine is not started, so setters that would send requests have to store their value and
// leave the link alone, with neither a process nor a connection.
TEST_F(Fixture, WithoutAnEngineSettingsAreStoredAndNothingIsLaunched) {
    DeviceSettings& made = makeSettings();
    made.setCompressorAmount(20);
    made.setClockOffset(0.1);
    made.setMainChannel(0);
    EXPECT_EQ(defaults.number("compressorAmount"), 20);
    EXPECT_EQ(defaults.number("midiClockOffset"), 0.1);
    EXPECT_FALSE(link->process()) << "no engine was launched";
    EXPECT_FALSE(link->client());
}
