#include "DevicesFixture.h"

#include "fixtures/Fixtures.h"
#include "core/engine/devices/SoundServer.h"
#include "core/engine/midi/JackPeer.h"
#include "platform/Decimal.h"

#include <qcoro/qcorotask.h>

#include <csignal>

#ifdef RAVELMINT_ENGINE_PATH

namespace {

// The loudest sample `sink` plays during the next `seconds`.
float loudestFor(const std::string& sink, double seconds) {
    SoundServer::Recorder recorder(sink, 2, 44100);
    AppTest::processUntil([] { return false; }, seconds);
    recorder.stop();
    return std::max(SoundServer::peak(recorder.channel(0)), SoundServer::peak(recorder.channel(1)));
}

// The real engine beside the private sound server, and a set of one track of kicks at 120 BPM,
// analysed for real.
struct RealEngine : DevicesFixture {
    std::unique_ptr<SetDocument> document;

    void SetUp() override {
        link = makeLink(RAVELMINT_ENGINE_PATH);
        makeSettings();
        const auto audio = Fixtures::concat(Fixtures::kickPattern(120, 32, 44100, 2, 0.2), Fixtures::silence(1, 44100, 2));
        const auto file = FileUrl::fromPath(Fixtures::write(audio, Fixtures::Format::wav, home.path(), "kicks.wav").string());
        SetFile set;
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = file;
        set.entries.push_back(entry);
        const auto url = FileUrl::fromPath((home.path() / "real.rvm").string());
        Files::writeAtomically(url.path(), set.encoded());
        SetDocument::Setup setup = SetDocument::Setup::standard();
        AnalysisPipeline pipeline{AppConfig::current().analysis, std::nullopt};
        setup.analyze = [pipeline](const FileUrl& url, bool needsKey) { return pipeline.analyze(url, needsKey).get(); };
        setup.mixSettings = &mix;
        setup.engineLink = [this] { return link; };
        setup.deviceSettings = [this]() -> DeviceSettings& { return *settings; };
        document = std::make_unique<SetDocument>(url, setup);
        document->start();
        bool analysed = false;
        auto waiting = [&]() -> QCoro::Task<> {
            co_await document->idle();
            analysed = true;
        };
        auto task = waiting();
        ASSERT_TRUE(AppTest::processUntil([&] { return analysed; }, 60));
        ASSERT_TRUE(document->tracks().at(0).analysis);
        ASSERT_GT(document->layout().totalBars(), 8);
    }

    void TearDown() override {
        if (document) document->close();
        link->shutDown();
    }

    // How long the last start took from the press of play until the engine sounded (s).
    double startSeconds = 0;

    void playUntilSounding() {
        const auto pressed = std::chrono::steady_clock::now();
        document->togglePlayback();
        afterTheStart();
        ASSERT_TRUE(document->player());
        ASSERT_FALSE(document->playbackError()) << document->playbackError()->toStdString();
        ASSERT_TRUE(AppTest::processUntil([&] { return document->player()->isSounding(); }, 10));
        startSeconds = Fixtures::secondsSince(pressed);
    }
};

}  // namespace

TEST_F(RealEngine, PlayMoveAndPauseAreHeardOnTheMainSink) {
    playUntilSounding();
    EXPECT_GT(loudestFor("ravelmint_main", 1.0), 0.1f) << "playing";

    document->move(2);
    ASSERT_TRUE(AppTest::processUntil([&] { return document->player()->currentBar() > 4; }, 10)) << "the jump was taken";
    EXPECT_GT(loudestFor("ravelmint_main", 1.0), 0.1f) << "playing after the jump";

    document->refreshTransport();
    document->togglePlayback();
    ASSERT_TRUE(AppTest::processUntil([&] { return !document->player()->isPlaying(); }, 10));
    AppTest::processUntil([] { return false; }, 0.3);
    EXPECT_LT(loudestFor("ravelmint_main", 1.0), 1e-3f) << "paused";
    EXPECT_FALSE(document->playbackError());
}

// A JACK server that answers nothing (stopped, as one held by a stopped client under --sync
// is) holds no playback: the engine serves and plays first, and its MIDI clients open beside
// that, waiting for the server.
TEST_F(RealEngine, PlaysWhileTheJackServerAnswersNothing) {
    midi_test::ServerStopped stopped;
    ASSERT_TRUE(stopped.stopped()) << "run under scripts/with-midi";
    playUntilSounding();
    EXPECT_GT(loudestFor("ravelmint_main", 1.0), 0.1f) << "heard";
    EXPECT_FALSE(stopped.expired()) << "the server was stopped all along";
}

TEST_F(RealEngine, AKilledEngineIsReplacedAndTheSetSoundsAgain) {
    SetDocument::routeEngineLoss(*link, document.get());
    playUntilSounding();
    // Long enough for a recovery record of a sounding playback.
    AppTest::processUntil([] { return false; }, 0.5);
    document->refreshTransport();
    const auto killed = link->process();
    ASSERT_TRUE(killed);

    SoundServer::Recorder recorder("ravelmint_main", 2, 44100);
    const double killedAt = SoundServer::now();
    ASSERT_EQ(::kill(*killed, SIGKILL), 0);
    ASSERT_TRUE(AppTest::processUntil(
        [&] { return link->process() != killed && document->player() && document->player()->isSounding(); }, 15))
        << "a new engine plays the set";
    AppTest::processUntil([] { return false; }, 1.0);
    recorder.stop();
    EXPECT_FALSE(document->playbackError());

    // The first loud frame the sink played after the old engine's last buffers drained.
    const auto left = recorder.channel(0);
    std::optional<double> heardAt;
    for (std::size_t frame = 0; frame < left.size() && !heardAt; ++frame) {
        const double at = recorder.hostTimeOf(std::int64_t(frame));
        if (at > killedAt + 0.2 && std::abs(left[frame]) > 0.1f) heardAt = at;
    }
    ASSERT_TRUE(heardAt) << "the sink records the set again";
    RecordProperty("secondsToSound", Decimal::shortest(*heardAt - killedAt));
    // A new engine does what the first start did; a busy machine slows both alike. What is
    // allowed beyond it (output latency, a busy machine's delays) stays below the time-outs
    // of seconds that a replacement waiting on the dead engine would add.
    EXPECT_LT(*heardAt - killedAt, startSeconds + 2 * Fixtures::busyMachineSeconds)
        << "sound again about as soon as the first start sounded (" << startSeconds << " s)";
    link->onLost = nullptr;
}

#endif
