#include "DevicesFixture.h"

#include "fixtures/Fixtures.h"
#include "core/engine/devices/SoundServer.h"
#include "core/engine/midi/JackPeer.h"
#include "platform/Decimal.h"
#include "platform/Processes.h"
#include "fixtures/ProcessResources.h"

#include <QScopeGuard>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <thread>

#ifdef RAVELMINT_ENGINE_PATH

namespace {

// The loudest sample `sink` plays during the next `seconds`.
float loudestFor(const std::string& sink, double seconds) {
    SoundServer::Recorder recorder(sink, 2, 44100);
    AppTest::processUntil([] { return false; }, seconds);
    recorder.stop();
    return std::max(SoundServer::peak(recorder.channel(0)), SoundServer::peak(recorder.channel(1)));
}

// The real engine beside the private sound server for `fixture`, and a started document of a
// set of one track, `audio` written as `name`, analysed by `analyze`, cued in at `cueInBar`
// (none: where the planner puts it).
std::unique_ptr<SetDocument> oneTrackSet(DevicesFixture& fixture, const Fixtures::Audio& audio, const std::string& name,
                                         std::function<AnalysisPipeline::Outcome(const FileUrl&, bool)> analyze,
                                         std::optional<std::int64_t> cueInBar = std::nullopt) {
    fixture.link = DevicesFixture::makeLink(RAVELMINT_ENGINE_PATH);
    fixture.makeSettings();
    SetFile set;
    SetEntry entry;
    entry.id = Uuid::random();
    entry.file = FileUrl::fromPath(Fixtures::write(audio, Fixtures::Format::wav, fixture.home.path(), name).string());
    entry.cueInBar = cueInBar;
    set.entries.push_back(entry);
    const auto url = FileUrl::fromPath((fixture.home.path() / (name + ".rvm")).string());
    Files::writeAtomically(url.path(), set.encoded());
    SetDocument::Setup setup = SetDocument::Setup::standard();
    setup.analyze = std::move(analyze);
    setup.mixSettings = &fixture.mix;
    setup.engineLink = [&fixture] { return fixture.link; };
    setup.deviceSettings = [&fixture]() -> DeviceSettings& { return *fixture.settings; };
    auto document = std::make_unique<SetDocument>(url, setup);
    document->start();
    return document;
}

// The real engine beside the private sound server, and a set of one track of kicks at 120 BPM,
// analysed for real.
struct RealEngine : DevicesFixture {
    std::unique_ptr<SetDocument> document;

    void SetUp() override {
        const auto audio = Fixtures::concat(Fixtures::kickPattern(120, 32, 44100, 2, 0.2), Fixtures::silence(1, 44100, 2));
        AnalysisPipeline pipeline{AppConfig::current().analysis, std::nullopt};
        document = oneTrackSet(*this, audio, "kicks",
                               [pipeline](const FileUrl& url, bool needsKey) { return pipeline.analyze(url, needsKey).get(); });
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

// A stopped engine (SIGSTOP) answers nothing and is given up as soon as a request's reply
// time-out has passed, however patient the link is with a busy one: the set says it stopped
// answering and drops its player, and the next Play starts the set again, on a new engine,
// without a restart of the window.
TEST_F(RealEngine, AStoppedEngineIsGivenUpAtOnceAndTheNextPlayStartsTheSetAgain) {
    SetDocument::routeEngineLoss(*link, document.get());
    playUntilSounding();
    document->togglePlayback();
    ASSERT_TRUE(AppTest::processUntil([&] { return !document->player()->isPlaying(); }, 10)) << "paused";
    document->refreshTransport();
    const auto stopped = link->process();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(::kill(*stopped, SIGSTOP), 0);
    const auto isStopped = [&] {
        for (const Fixtures::ProcessEntry& process : Fixtures::processes())
            if (process.pid == *stopped) return process.state == 'T';
        return false;
    };
    ASSERT_TRUE(Fixtures::waitFor(isStopped, 5));

    const auto pressed = std::chrono::steady_clock::now();
    document->togglePlayback();
    EXPECT_LT(Fixtures::secondsSince(pressed), link->config().replyTimeout + Fixtures::busyMachineSeconds);
    EXPECT_EQ(document->playbackError(), std::optional<QString>("The audio engine stopped answering."));
    ASSERT_TRUE(AppTest::processUntil([&] { return !document->player(); }, 5)) << "the player is dropped";

    document->clearPlaybackError();
    playUntilSounding();
    EXPECT_NE(link->process(), stopped) << "a new engine plays the set";
    EXPECT_TRUE(Fixtures::waitFor([&] { return Processes::isGone(*stopped); }, EngineLink::endingSeconds))
        << "the stopped engine was ended";
    link->onLost = nullptr;
}

namespace {

// The power of `frequency` Hz in frames [from, from + count) of `x` (Goertzel), per frame.
double powerAt(const std::vector<float>& x, std::size_t from, std::size_t count, double frequency) {
    const double w = 2 * M_PI * frequency / 44100;
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < from + count && i < x.size(); ++i) {
        const double s0 = x[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / double(count * count);
}

}  // namespace

// Play pressed on a set whose first track has no beat grid yet (its analysis runs) holds the
// set where it is, preparing, and starts it at its start once the grid comes 2 s later: the
// first bar, the only one with a 1 kHz marker over its kicks, is heard whole.
TEST_F(DevicesFixture, PlayBeforeTheFirstTrackIsAnalysedStartsTheSetAtItsStart) {
    const auto kicks = Fixtures::kickPattern(120, 16, 44100, 2, 0.2);
    const auto marker = Fixtures::concat(Fixtures::silence(0.2, 44100, 2), Fixtures::sine(1000, 2.0, 44100, 2, 0.3f));
    std::atomic<bool> release = false;
    AnalysisPipeline pipeline{AppConfig::current().analysis, std::nullopt};
    auto document = oneTrackSet(*this, Fixtures::concat(Fixtures::mix(kicks, marker), Fixtures::silence(1, 44100, 2)), "marked",
                                [pipeline, &release](const FileUrl& url, bool needsKey) {
                                    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                    return pipeline.analyze(url, needsKey).get();
                                },
                                0);
    ASSERT_TRUE(AppTest::processUntil([&] { return document->tracks()[0].status.kind == Track::Status::Kind::analyzing; }, 20));

    SoundServer::Recorder recorder("ravelmint_main", 2, 44100);
    document->togglePlayback();
    afterTheStart();
    ASSERT_TRUE(document->player());
    ASSERT_FALSE(document->playbackError()) << document->playbackError()->toStdString();
    AppTest::processUntil([] { return false; }, 2.0);
    EXPECT_TRUE(document->transportIsPreparing()) << "preparing while the analysis runs";
    EXPECT_EQ(document->currentTime(), 0) << "the clock stands";

    release = true;
    ASSERT_TRUE(AppTest::processUntil([&] { return document->player()->isSounding(); }, 20)) << "it starts once it can";
    EXPECT_FALSE(document->transportIsPreparing());
    ASSERT_EQ(document->layout().entries.at(0).cueInBar, 0) << "the set starts at the first bar";
    AppTest::processUntil([] { return false; }, 3.0);
    recorder.stop();
    document->close();

    const std::vector<float> left = recorder.channel(0);
    const auto first = std::find_if(left.begin(), left.end(), [](float x) { return std::abs(x) > 0.05f; });
    ASSERT_NE(first, left.end()) << "nothing was heard";
    const auto start = std::size_t(first - left.begin());
    // 50 ms windows from the first sound on: the marker lasts one bar (2 s) if nothing was
    // skipped, and is gone after it.
    const std::size_t window = 2205;
    int marked = 0;
    for (std::size_t at = start; at + window < left.size() && at < start + 44100 * 3; at += window)
        if (powerAt(left, at, window, 1000) > 1e-3) ++marked;
    RecordProperty("markerSeconds", Decimal::shortest(marked * 0.05));
    EXPECT_GE(marked, 36) << "the first bar heard whole (" << marked * 0.05 << " s of it)";
    EXPECT_LE(marked, 42) << "and only it";
}

namespace {

// A synthetic analysis of a track of `seconds` at 120 BPM whose first downbeat starts the file.
AnalysisPipeline::Outcome analysedAt120(double seconds) {
    AnalysisPipeline::Outcome outcome;
    outcome.analysis.duration = seconds;
    outcome.analysis.grid = BeatGrid{120, 0, 0, 1};
    return outcome;
}

}  // namespace

// The DJ puts the playhead into the fourth of six tracks before any track is analysed (on its
// start, as a move to the next track does, or 2 bars in), and presses Play. The first two are
// analysed after that: the set's tempo is found and their lengths cut to whole phrases, so the
// set is planned anew and the fourth track moves while the set holds. Once it can sound, the
// first bar heard is the fourth track's, where the playhead was put: one tone a bar in it
// tells which.
TEST_F(DevicesFixture, PlayInATrackNotAnalysedYetStartsItWhereThePlayheadWasPut) {
    constexpr int tracks = 6, marked = 3, bars = 20;
    const double seconds = bars * 2.0;
    const auto toneOf = [](int bar) { return 500.0 + 100.0 * bar; };
    SetFile set;
    for (int i = 0; i < tracks; ++i) {
        Fixtures::Audio audio = Fixtures::kickPattern(120, bars, 44100, 2, 0);
        if (i == marked) {
            Fixtures::Audio tones = Fixtures::sine(toneOf(0), 2.0, 44100, 2, 0.3f);
            for (int bar = 1; bar < bars; ++bar) tones = Fixtures::concat(tones, Fixtures::sine(toneOf(bar), 2.0, 44100, 2, 0.3f));
            audio = Fixtures::mix(audio, tones);
        }
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = FileUrl::fromPath(Fixtures::write(audio, Fixtures::Format::wav, home.path(), "track" + std::to_string(i)).string());
        set.entries.push_back(entry);
    }
    const auto url = FileUrl::fromPath((home.path() / "six.rvm").string());
    for (const std::int64_t offset : {0, 2}) {
        SCOPED_TRACE(std::to_string(offset) + " bars into it");
        link = makeLink(RAVELMINT_ENGINE_PATH, 5 + 10 * Fixtures::busyMachineSeconds);
        makeSettings();
        Files::writeAtomically(url.path(), set.encoded());
        // Shared with the analyses, and all open however the case ends, so none waits for ever.
        const auto released = std::make_shared<std::array<std::atomic<bool>, tracks>>();
        const auto openAll = qScopeGuard([released] {
            for (auto& gate : *released) gate = true;
        });
        SetDocument::Setup setup = SetDocument::Setup::standard();
        setup.analyze = [released, seconds](const FileUrl& file, bool) {
            const int index = file.lastPathComponent()[5] - '0';
            while (!(*released)[std::size_t(index)]) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return analysedAt120(seconds);
        };
        setup.mixSettings = &mix;
        setup.engineLink = [this] { return link; };
        setup.deviceSettings = [this]() -> DeviceSettings& { return *settings; };
        auto document = std::make_unique<SetDocument>(url, setup);
        document->start();
        ASSERT_TRUE(AppTest::processUntil([&] {
            return std::ranges::all_of(document->tracks(), [](const Track& t) { return t.status.kind == Track::Status::Kind::analyzing; });
        }, 20));

        const SetLayout before = document->layout();
        const double placed = double(before.entries[marked].startBar + offset);
        document->seek(placed * before.barDuration());
        afterTheStart();
        ASSERT_TRUE(document->player());
        ASSERT_TRUE(AppTest::processUntil([&] { return std::abs(document->player()->currentBar() - placed) < 0.01; }, 20))
            << document->player()->currentBar() << " for " << placed;
        SoundServer::Recorder recorder("ravelmint_main", 2, 44100);
        document->togglePlayback();
        ASSERT_FALSE(document->playbackError()) << document->playbackError()->toStdString();

        // The first two are analysed while it holds.
        (*released)[0] = (*released)[1] = true;
        ASSERT_TRUE(AppTest::processUntil([&] { return document->tracks()[1].status == Track::Status::ready(); }, 20));
        AppTest::processUntil([] { return false; }, 1.0);
        EXPECT_TRUE(document->transportIsPreparing()) << "it holds";
        const SetLayout replanned = document->layout();
        ASSERT_NE(replanned.bpm, before.bpm) << "the set's tempo was found";
        ASSERT_NE(replanned.entries[marked].startBar, before.entries[marked].startBar) << "the fourth track moved";
        EXPECT_NEAR(document->currentTime(), replanned.time(double(replanned.entries[marked].startBar + offset)), 1e-3)
            << "the playhead moved with it";

        for (auto& gate : *released) gate = true;
        ASSERT_TRUE(AppTest::processUntil([&] { return document->player()->isSounding(); }, 30)) << "it starts once it can";
        AppTest::processUntil([] { return false; }, 1.5);
        recorder.stop();
        const PlacedEntry fourth = document->layout().entries[marked];
        document->close();
        link->shutDown();

        const std::vector<float> left = recorder.channel(0);
        const auto first = std::find_if(left.begin(), left.end(), [](float x) { return std::abs(x) > 0.05f; });
        ASSERT_NE(first, left.end()) << "nothing was heard";
        // The tone of the bar heard first: the strongest over the first 0.4 s.
        const auto start = std::size_t(first - left.begin()) + 256;
        int heard = -1;
        double strongest = 0;
        for (int bar = 0; bar < bars; ++bar) {
            const double power = powerAt(left, start, 17640, toneOf(bar));
            if (power > strongest) {
                strongest = power;
                heard = bar;
            }
        }
        RecordProperty("firstTrackBarHeard" + std::to_string(offset), heard);
        EXPECT_EQ(heard, fourth.cueInBar + offset) << "the fourth track's bar " << fourth.cueInBar + offset;
    }
}

#endif
