#include "DevicesFixture.h"

#include "fixtures/Fixtures.h"

#include <qcoro/qcorotask.h>

#ifdef RAVELMINT_ENGINE_PATH

namespace {

// The loudest sample `sink` plays during the next `seconds`.
float loudestFor(const std::string& sink, double seconds) {
    SoundServer::Recorder recorder(sink, 2, 44100);
    AppTest::processUntil([] { return false; }, seconds);
    recorder.stop();
    return std::max(SoundServer::peak(recorder.channel(0)), SoundServer::peak(recorder.channel(1)));
}

}  // namespace

TEST_F(DevicesFixture, PlayMoveAndPauseAreHeardOnTheMainSink) {
    link = makeLink(RAVELMINT_ENGINE_PATH);
    makeSettings();
    // Thirty-two bars of kicks at 120 BPM, analysed for real.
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
    SetDocument document(url, setup);
    document.start();
    bool analysed = false;
    auto waiting = [&]() -> QCoro::Task<> {
        co_await document.idle();
        analysed = true;
    };
    auto task = waiting();
    ASSERT_TRUE(AppTest::processUntil([&] { return analysed; }, 60));
    ASSERT_TRUE(document.tracks().at(0).analysis);
    ASSERT_GT(document.layout().totalBars(), 8);

    document.togglePlayback();
    ASSERT_FALSE(document.playbackError()) << document.playbackError()->toStdString();
    ASSERT_TRUE(AppTest::processUntil([&] { return document.player()->isSounding(); }, 10));
    EXPECT_GT(loudestFor("ravelmint_main", 1.0), 0.1f) << "playing";

    document.move(2);
    ASSERT_TRUE(AppTest::processUntil([&] { return document.player()->currentBar() > 4; }, 10)) << "the jump was taken";
    EXPECT_GT(loudestFor("ravelmint_main", 1.0), 0.1f) << "playing after the jump";

    document.refreshTransport();
    document.togglePlayback();
    ASSERT_TRUE(AppTest::processUntil([&] { return !document.player()->isPlaying(); }, 10));
    AppTest::processUntil([] { return false; }, 0.3);
    EXPECT_LT(loudestFor("ravelmint_main", 1.0), 1e-3f) << "paused";
    EXPECT_FALSE(document.playbackError());

    document.close();
    link->shutDown();
}

#endif
