// The mappings model listening to real JACK MIDI ports (scripts/with-midi), with test clients
// as the controllers: learning, presses, continuing moves, a flood of moves, echoes of
// forwarded output, routes sent to a scripted engine, starting without and with a server, and
// the server going away and coming back under the application and the real engine.
#include "app/midi/MIDISettings.h"
#include "app/support/EngineStarting.h"
#include "app/midi/MappingsFixture.h"
#include "app/midi/jack/KnobFlood.h"
#include "app/document/set/ScriptedPlayer.h"
#include "app/live/LiveTick.h"
#include "core/engine/midi/JackPeer.h"
#include "feed/HostTime.h"
#include "platform/JackMidiClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QLabel>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

class MappingsOnJack : public MappingsFixture {
protected:
    const std::string suffix = std::to_string(getpid());

    void SetUp() override { ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "run this suite under scripts/with-midi"; }

    // The id of a peer's port.
    static std::int32_t idOf(const std::string& port) { return JackMidiClient::idOf(port); }

    // Starts the model and waits until it lists `source`.
    void startListening(std::int32_t source) {
        model->start();
        ASSERT_TRUE(midiSettled());
        ASSERT_FALSE(model->error()) << model->error()->toStdString();
        ASSERT_TRUE(AppTest::processUntil([&] {
            return std::any_of(model->sources().begin(), model->sources().end(), [&](const MIDISource& s) { return s.id == source; });
        }));
    }

    // Sends a control change from `peer` and waits until the model has recorded it. One
    // source's events arrive in order, so a value equal to the one before is known to be
    // handled once a later, different value is.
    void sendCC(midi_test::JackPeer& peer, std::int64_t number, std::int64_t value) {
        peer.send({{0xB0, std::uint8_t(number), std::uint8_t(value)}});
        const MIDIControl control = cc(idOf(peer.outName()), number);
        ASSERT_TRUE(AppTest::processUntil([&] {
            const auto found = model->values().find(control);
            return found != model->values().end() && found->second == value;
        })) << "CC " << number << " = " << value;
    }
};

}  // namespace

TEST_F(MappingsOnJack, LearningGuessesEachNewControllersModeAndTheBindingsSurviveARestart) {
    midi_test::JackPeer knobs("knobs-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(knobs.ok());
    const std::int32_t source = idOf(knobs.outName());
    makeModel();
    startListening(source);
    std::vector<MIDIControl> reported;
    model->setLearner([&](const MIDIControl& control) { reported.push_back(control); });
    struct Sent {
        std::int64_t number;
        std::vector<std::int64_t> values;
        MIDIControlMode learned;
    };
    const Sent sent[] = {
        {20, {1, 1, 1, 127}, MIDIControlMode::relativeSigned},
        {21, {0, 127, 0, 127}, MIDIControlMode::button},
        {22, {10, 20, 30, 40}, MIDIControlMode::absolute},
    };
    for (const Sent& s : sent)
        for (std::int64_t value : s.values) sendCC(knobs, s.number, value);
    EXPECT_EQ(reported.size(), 12u);
    ASSERT_EQ(model->bindings().size(), 3u);
    for (const Sent& s : sent) {
        const auto binding = std::find_if(model->bindings().begin(), model->bindings().end(),
                                          [&](const MIDIBinding& b) { return b.control == cc(source, s.number); });
        ASSERT_NE(binding, model->bindings().end()) << s.number;
        EXPECT_EQ(binding->mode, s.learned) << s.number;
        EXPECT_EQ(binding->device, knobs.outName()) << "the source's display name";
    }
    model->setLearner({});

    const std::vector<MIDIBinding> learned = model->bindings();
    makeModel();
    EXPECT_EQ(model->bindings(), learned);
}

// A controller whose port name is not UTF-8 (JACK takes any bytes): its learned bindings are
// stored as valid UTF-8 and all come back after a restart, still acting on the same port.
TEST_F(MappingsOnJack, AControllerNamedInBytesThatAreNotUtf8KeepsEveryBindingThroughARestart) {
    midi_test::JackPeer pad("Ger\xE4t-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(pad.ok());
    const std::int32_t source = idOf(pad.outName());
    makeModel();
    startListening(source);
    model->setLearner([](const MIDIControl&) {});
    for (std::int64_t number : {20, 21}) sendCC(pad, number, 10);
    model->setLearner({});
    ASSERT_EQ(model->bindings().size(), 2u);
    EXPECT_EQ(model->bindings()[0].device, JsonCoding::validUtf8(pad.outName()));
    bind(cc(source, 20), MIDIAction::tempo, MIDIControlMode::relativeSigned);
    const std::vector<MIDIBinding> learned = model->bindings();

    makeModel();
    EXPECT_EQ(model->leftOutCount(), 0u);
    EXPECT_EQ(model->bindings(), learned);
    document->setTempo(std::optional<double>(120));
    startListening(source);
    sendCC(pad, 20, 127);  // one step up
    model->applyPendingMoves();
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 120.1) << "the binding still acts on its port";
}

TEST_F(MappingsOnJack, AControllerInButtonModePressesOnlyFromRest) {
    midi_test::JackPeer pad("pad-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(pad.ok());
    const std::int32_t source = idOf(pad.outName());
    makeModel();
    bind(cc(source, 64), MIDIAction::tempoUp, MIDIControlMode::button);
    document->setTempo(std::optional<double>(120));
    startListening(source);
    const int before = steps();
    for (std::int64_t value : {127, 127, 0, 127}) sendCC(pad, 64, value);
    EXPECT_DOUBLE_EQ(document->tempo().value_or(0), 121) << "the first and the fourth press";
    EXPECT_EQ(steps(), before + 2);
}

// Over the server a gesture is timed by when its events came: two turns that came together
// are one step however late the main thread handles the second, and a turn that came well
// after is another. (The exact 0.4 s bound is the model suite's, with time stamps given.)
TEST_F(MappingsOnJack, RelativeTempoMovesAreTimedByWhenTheyCame) {
    midi_test::JackPeer encoder("encoder-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(encoder.ok());
    const std::int32_t source = idOf(encoder.outName());
    makeModel();
    bind(cc(source, 16), MIDIAction::tempo, MIDIControlMode::relativeSigned);
    document->setTempo(std::optional<double>(120));
    startListening(source);
    const int before = steps();
    // The model's own clock says a second passed between the two: they still came together.
    now = 0;
    encoder.send({{0xB0, 16, 127}});  // one step up
    now = 1;
    sendCC(encoder, 16, 126);  // two steps up, in the cycle after
    model->applyPendingMoves();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), "Change Tempo");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    sendCC(encoder, 16, 1);  // one step down, 0.6 s later
    model->applyPendingMoves();
    EXPECT_EQ(steps(), before + 2);
    EXPECT_NEAR(document->tempo().value_or(0), 120.2, 1e-9);
}

// A tempo knob turned a thousand times a second for ten seconds, back and forth a step at a
// time: the set ends at the tempo the knob's last position gives, as one undo step, and the
// set was re-planned and sent to its player at most once per live tick.
TEST_F(MappingsOnJack, AFloodOfTempoMovesEndsAtTheRightTempoAsOneStep) {
    midi_test::KnobFlood knob("flood-" + suffix);
    ASSERT_TRUE(knob.ok());
    const std::int32_t source = idOf(knob.outName());
    MIDIMappingsModel::Setup setup = modelSetup();
    setup.monotonicNow = [] { return HostTime::now(); };  // continuation and ticks in real time
    model = std::make_unique<MIDIMappingsModel>(setup);
    model->document = document.get();
    bind(cc(source, 7), MIDIAction::tempo, MIDIControlMode::absolute);
    document->setTempo(std::optional<double>(124));
    const auto player = std::make_shared<ScriptedPlayer>();
    document->setPlayer(player);
    startListening(source);
    const int before = steps();

    constexpr double perSecond = 1000;
    std::vector<midi_test::KnobFlood::Change> changes = midi_test::KnobFlood::sweep(7, 10'000, 32, 96);
    const std::uint8_t first = changes.front().value, last = changes.back().value;
    changes.push_back({8, 1});  // on a control of its own: once it is recorded, so is the flood
    knob.start(changes, perSecond);
    ASSERT_TRUE(AppTest::processUntil([&] { return model->values().count(cc(source, 8)) > 0; }, 60));
    ASSERT_TRUE(AppTest::processUntil([&] { return model->pendingMoveCount() == 0; }));

    EXPECT_NEAR(document->tempo().value_or(0), 124 + 12.0 * (last - first) / 127, 1e-9);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), "Change Tempo");
    std::vector<double> loaded;
    for (const PlayerCommand& command : player->commands)
        if (const auto* load = std::get_if<PlayerCommand::Load>(&command.value)) loaded.push_back(load->layout.bpm);
    ASSERT_FALSE(loaded.empty());
    EXPECT_DOUBLE_EQ(loaded.back(), *document->tempo());
    const double flood = knob.sentAt(changes.size() - 1) - knob.sentAt(0);
    EXPECT_LE(double(loaded.size()), flood / (LiveTick::intervalMilliseconds / 1000.0) + 2) << "one edit per tick at most";
}

TEST_F(MappingsOnJack, ASourceNamedLikeAForwardedDestinationIsAnEchoAndIsNotEvenRecorded) {
    midi_test::JackPeer pad("pad-" + suffix, midi_test::JackPeer::inputAndOutput, "Pad (playback)", "Pad (capture)");
    midi_test::JackPeer keys("keys-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(pad.ok() && keys.ok());
    const std::int32_t padSource = idOf(pad.outName());
    const std::int32_t padDestination = idOf(pad.inName());
    destinations = MIDIDestination::all();
    makeModel();
    startListening(padSource);
    EXPECT_EQ(model->sourceName(padSource), "pad-" + suffix + ":Pad");
    const auto destination = std::find_if(destinations.begin(), destinations.end(),
                                          [&](const MIDIDestination& d) { return d.id == padDestination; });
    ASSERT_NE(destination, destinations.end());
    EXPECT_EQ(destination->displayName, *model->sourceName(padSource)) << "the device's two ports read alike";

    sendCC(pad, 1, 10);
    EXPECT_FALSE(model->isEcho(padSource)) << "nothing is forwarded yet";
    // The keys are forwarded to the pad: whatever the pad sends back may be the keys' notes.
    model->setForwarding(padDestination, idOf(keys.outName()));
    EXPECT_TRUE(model->isEcho(padSource));
    std::vector<MIDIControl> learned;
    model->setLearner([&](const MIDIControl& control) { learned.push_back(control); });
    pad.send({{0xB0, 1, 99}});
    sendCC(keys, 1, 5);  // the keys' event comes after the pad's
    EXPECT_EQ(model->values().at(cc(padSource, 1)), 10) << "dropped before it is recorded";
    EXPECT_EQ(learned, std::vector<MIDIControl>{cc(idOf(keys.outName()), 1)}) << "and learning never sees it";
}

TEST_F(MappingsOnJack, RoutesReachTheEngineAndGoWithTheirSourcesLastBinding) {
    midi_test::JackPeer keys("keys-" + suffix, midi_test::JackPeer::outputOnly);
    midi_test::JackPeer synth("synth-" + suffix, midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(keys.ok() && synth.ok());
    const std::int32_t source = idOf(keys.outName());
    startEngine();
    makeModel();
    startListening(source);
    bind(note(source, 60), MIDIAction::tempoUp, MIDIControlMode::button);
    model->setForwarding(idOf(synth.inName()), source);
    ASSERT_FALSE(forwards().empty());
    const EngineRequest::Forward routed = forwards().back();
    ASSERT_EQ(routed.routes.size(), 1u);
    EXPECT_EQ(routed.routes[0].source, source);
    EXPECT_EQ(routed.routes[0].destination, idOf(synth.inName()));
    EXPECT_EQ(routed.routes[0].controls.count(note(source, 60)), 1u);

    const std::size_t sent = forwards().size();
    model->remove({note(source, 60)});
    EXPECT_TRUE(model->forwarding().empty());
    ASSERT_EQ(forwards().size(), sent + 2) << "once for the bindings, once for the routes";
    EXPECT_TRUE(forwards().back().routes.empty());
}

TEST_F(MappingsOnJack, WithoutAnEngineEditingSendsNothingAndStartsNone) {
    const std::filesystem::path record = home.path() / "stub-argv.txt";
    ::setenv("RAVELMINT_STUB_RECORD", record.c_str(), 1);
    midi_test::JackPeer keys("keys-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(keys.ok());
    const std::int32_t source = idOf(keys.outName());
    makeModel();
    startListening(source);
    bind(note(source, 60), MIDIAction::tempoUp, MIDIControlMode::button);
    model->setForwarding(5, source);
    model->setForwardingTolerance(0.1);
    model->applyForwarding();
    AppTest::processFor(0.2);
    EXPECT_FALSE(std::filesystem::exists(record)) << "no engine program was launched";
    EXPECT_EQ(link->process(), std::nullopt);
    EXPECT_EQ(link->client(), nullptr);
    ::unsetenv("RAVELMINT_STUB_RECORD");
}

// A stored route forwards right after launch, before any set has played: the mappings start
// the engine that forwards.
TEST_F(MappingsOnJack, AStoredRouteForwardsRightAfterLaunch) {
    EngineLink::Setup linkSetup = EngineLink::Setup::standard();
    linkSetup.executable = RAVELMINT_ENGINE_PATH;
    link = EngineLink::make(linkSetup);
    midi_test::JackPeer keys("keys-" + suffix, midi_test::JackPeer::outputOnly);
    midi_test::JackPeer synth("synth-" + suffix, midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(keys.ok() && synth.ok());
    const std::int32_t keysId = idOf(keys.outName());
    defaults.set(MIDIMappingsModel::forwardingKey,
                 QByteArray::fromStdString("[" + std::to_string(keysId) + R"(,{"destination":)" +
                                           std::to_string(idOf(synth.inName())) + "}]"));
    routesStartEngine = true;
    makeModel();
    EXPECT_EQ(link->client(), nullptr) << "reading the stored route starts nothing";
    startListening(keysId);
    ASSERT_TRUE(AppTest::processUntil([&] { return link->client() != nullptr; }, 20))
        << "the first start starts the engine for the route";
    EXPECT_EQ(model->forwardingWaits(), std::nullopt);
    // The engine's forwarder listens to the keys within a cycle or two of its start.
    ASSERT_TRUE(AppTest::processUntil(
        [&] {
            keys.send({{0x90, 48, 100}});
            return !synth.received().empty();
        },
        20))
        << "nothing was forwarded";
    AppTest::processFor(0.1);
    synth.clear();
    for (const std::uint8_t note : {60, 62, 64}) keys.send({{0x90, note, 100}});
    EXPECT_TRUE(AppTest::processUntil([&] { return synth.received().size() >= 3; }, 10)) << synth.received().size() << " of 3";
    AppTest::processFor(0.1);
    std::vector<std::vector<std::uint8_t>> got;
    for (const midi_test::Received& r : synth.received()) got.push_back(r.bytes);
    EXPECT_EQ(got, (std::vector<std::vector<std::uint8_t>>{{0x90, 60, 100}, {0x90, 62, 100}, {0x90, 64, 100}}));
    link->shutDown();
}

TEST_F(MappingsOnJack, AStartThatSucceedsAfterAFailedOneLeavesNoError) {
    midi_test::JackPeer keys("keys-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(keys.ok());
    makeModel();
    {
        NoJackServer none;
        model->start();
        ASSERT_TRUE(midiSettled());
    }
    ASSERT_TRUE(model->error().has_value());
    EXPECT_TRUE(model->sources().empty());
    startListening(idOf(keys.outName()));
    EXPECT_EQ(model->error(), std::nullopt);
    sendCC(keys, 3, 42);
}

TEST_F(MappingsOnJack, AControllerPluggedInAfterTheStartIsListedAndHeard) {
    makeModel();
    model->start();
    ASSERT_TRUE(midiSettled());
    ASSERT_FALSE(model->error());
    midi_test::JackPeer late("late-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(late.ok());
    const std::int32_t source = idOf(late.outName());
    ASSERT_TRUE(AppTest::processUntil([&] { return model->sourceName(source).has_value(); })) << "the set-up change lists it";
    ASSERT_TRUE(AppTest::processUntil([&] {
        late.send({{0xB0, 5, 77}});
        const auto found = model->values().find(cc(source, 5));
        return found != model->values().end() && found->second == 77;
    })) << "and the input listens to it";
}

TEST_F(MappingsOnJack, WhileTheServerIsAwayMIDIIsUnavailableAndOnItsReturnEverythingActsAgain) {
    ASSERT_TRUE(midi_test::Server::controllable()) << "run this suite under scripts/with-midi";
    // The real engine, with its forwarder on the same server.
    EngineLink::Setup linkSetup = EngineLink::Setup::standard();
    linkSetup.executable = RAVELMINT_ENGINE_PATH;
    link = EngineLink::make(linkSetup);
    // A controller bound to an action, a keyboard forwarded to a synthesizer; made again, under
    // the same names, once the server is back (as their programs would).
    std::unique_ptr<midi_test::JackPeer> knobs, keys, synth;
    auto connectPeers = [&] {
        knobs = std::make_unique<midi_test::JackPeer>("knobs-" + suffix, midi_test::JackPeer::outputOnly);
        keys = std::make_unique<midi_test::JackPeer>("keys-" + suffix, midi_test::JackPeer::outputOnly);
        synth = std::make_unique<midi_test::JackPeer>("synth-" + suffix, midi_test::JackPeer::inputOnly);
        return knobs->ok() && keys->ok() && synth->ok();
    };
    ASSERT_TRUE(connectPeers());
    const std::int32_t knobsId = idOf(knobs->outName()), keysId = idOf(keys->outName());
    ASSERT_NE(AppTest::connectedStarting(*link), nullptr);
    makeModel();
    bind(cc(knobsId, 64), MIDIAction::tempoUp, MIDIControlMode::button);
    model->setForwarding(idOf(synth->inName()), keysId);
    document->setTempo(std::optional<double>(120));
    startListening(knobsId);
    MIDISettings tab(*model, [this] { return destinations; });
    // A press heard (the tempo goes up half a BPM) and a note forwarded by the engine.
    auto press = [&](double tempo) {
        sendCC(*knobs, 64, 0);
        sendCC(*knobs, 64, 127);
        return document->tempo() == tempo;
    };
    auto forwarded = [&] {
        return AppTest::processUntil(
            [&] {
                keys->send({{0x90, 60, 100}});
                return !synth->received().empty();
            },
            20);
    };
    EXPECT_TRUE(press(120.5));
    EXPECT_TRUE(forwarded());
    auto header = [&] {
        const auto tables = tab.tables();
        return tables.empty() ? QColor() : tables[0]->nameLabel()->palette().color(QPalette::WindowText);
    };
    const QColor connected = header();

    midi_test::ServerAway away;
    ASSERT_TRUE(away.stopped());
    knobs.reset();
    keys.reset();
    synth.reset();
    ASSERT_TRUE(AppTest::processUntil([&] { return model->error().has_value(); }));
    EXPECT_EQ(model->error()->toStdString(), std::string("MIDI is not available: ") + JackMidiClient::Failure::serverLostText);
    EXPECT_TRUE(model->sources().empty()) << "nothing is present without a server";
    EXPECT_EQ(tab.status()->text(), *model->error());
    EXPECT_NE(header(), connected) << "the controller is shown as absent";

    ASSERT_TRUE(midi_test::Server::start());
    ASSERT_TRUE(connectPeers());
    ASSERT_TRUE(AppTest::processUntil([&] { return !model->error() && model->sourceName(knobsId).has_value(); }, 20))
        << "the sources were never listed again";
    EXPECT_EQ(header(), connected);
    // The input listens again by itself (its client may come back after the observer's).
    ASSERT_TRUE(AppTest::processUntil(
        [&] {
            knobs->send({{0xB0, 64, 0}});
            const auto found = model->values().find(cc(knobsId, 64));
            return found != model->values().end() && found->second == 0;
        },
        20))
        << "the controller is not heard again";
    EXPECT_TRUE(press(121));
    EXPECT_TRUE(forwarded()) << "the engine's route does not forward again";
    link->shutDown();
}
