// The start-up with an engine that still runs: taking over the set it plays, resetting it
// otherwise, and the loss of its connection reaching the loaded document.
#include "LibraryFixture.h"

namespace {

std::size_t countOf(const std::vector<std::string>& kinds, const std::string& kind) {
    return std::size_t(std::count(kinds.begin(), kinds.end(), kind));
}

}  // namespace

struct LibraryEngineStartup : LibraryFixture {
    std::optional<ScriptedEngine> engine;
    const Uuid mainID = Uuid::random();

    // An engine of this build on the link's socket whose every reply carries `state`.
    void runEngine(const EngineState& state) {
        engine.emplace(link->socketPath(), ScriptedEngine::answering(ScriptedEngine::buildOf(stub), std::nullopt, state));
    }

    EngineState state(std::optional<FileUrl> set, bool playing, bool monitor) const {
        EngineState made;
        made.set = std::move(set);
        EnginePlayerState main;
        main.id = mainID;
        main.isPlaying = playing;
        // Not sounding: a lost connection then leaves nothing to resume on a new engine.
        main.isSounding = false;
        main.bpm = 120;
        made.main = main;
        if (monitor) {
            made.monitor = EnginePlayerState{};
            made.monitor->id = Uuid::random();
        }
        return made;
    }

    void storeSnapshotOf(const FileUrl& set) {
        QuitSnapshot{set, 3, TimelinePosition{1, 20}}.store(defaults);
    }
};

TEST_F(LibraryEngineStartup, APlayingSetIsAdoptedItsMonitorDroppedAndTheSnapshotRemovedUnused) {
    const FileUrl playing = writeSet("Acid/Playing.rvm");
    writeSet("Alpha.rvm");
    storeSnapshotOf(playing);
    runEngine(state(playing, true, true));
    const auto model = start();
    const auto kinds = kindsOf(engine->requests());
    EXPECT_EQ(countOf(kinds, "dropMonitor"), 1u);
    EXPECT_EQ(countOf(kinds, "reset"), 0u);
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(playing));
    ASSERT_NE(model->loaded()->player(), nullptr);
    EXPECT_EQ(model->loaded()->player()->engineID(), mainID) << "the engine's main player goes on";
    EXPECT_FALSE(defaults.contains(QStringLiteral("quitSnapshot")));
    EXPECT_FALSE(model->loaded()->restoredTimeline()) << "the snapshot is not used";
    EXPECT_EQ(lastSet(), QString::fromStdString(playing.path()));
    model->closeAll();
}

TEST_F(LibraryEngineStartup, OnlyASetFileIsAdoptedAnythingElseIsReset) {
    const FileUrl upper = writeSet("Loud.RVM");
    const FileUrl alpha = writeSet("Alpha.rvm");
    Files::writeAtomically(path("Notes.json"), SetFile{}.encoded());  // a readable set, but no set file
    struct Case {
        FileUrl set;
        bool playing;
        bool adopted;
    };
    const Case cases[] = {
        {upper, true, true},              // the extension in any case
        {url("Notes.json"), true, false},  // not a set file
        {url("Deleted.rvm"), true, false}, // gone since
        {alpha, false, false},            // paused: the restore goes on as without an engine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.text());
        setLastSet(alpha.path());
        runEngine(state(c.set, c.playing, false));
        const auto model = start();
        const auto kinds = kindsOf(engine->requests());
        EXPECT_EQ(countOf(kinds, "reset"), c.adopted ? 0u : 1u);
        EXPECT_EQ(countOf(kinds, "dropMonitor"), 0u);
        ASSERT_NE(model->loaded(), nullptr);
        EXPECT_TRUE(model->loaded()->fileURL().isSameFile(c.adopted ? c.set : alpha));
        EXPECT_EQ(model->loaded()->player() != nullptr, c.adopted);
        model->closeAll();
        engine.reset();
        link->lose();
    }
}

TEST_F(LibraryEngineStartup, ASetThatDoesNotOpenIsResetAndReported) {
    const FileUrl alpha = writeSet("Alpha.rvm");
    runEngine(state(url("Deleted.rvm"), true, true));
    const auto model = start();
    EXPECT_EQ(kindsOf(engine->requests()), (std::vector<std::string>{"hello", "reset"}));
    EXPECT_TRUE(model->error()) << "why the playing set did not open";
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(alpha));
}

TEST_F(LibraryEngineStartup, WithoutAListenerNothingIsSentAndNothingLaunched) {
    writeSet("Alpha.rvm");
    const auto model = start();
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_EQ(link->client(), nullptr);
    EXPECT_FALSE(link->process());
    AppTest::processFor(0.2);
    EXPECT_FALSE(std::filesystem::exists(record())) << "no engine program was started";
}

TEST_F(LibraryEngineStartup, AnIdleEngineIsResetOnce) {
    const FileUrl alpha = writeSet("Alpha.rvm");
    runEngine(EngineState{});
    const auto model = start();
    EXPECT_EQ(kindsOf(engine->requests()), (std::vector<std::string>{"hello", "reset"}));
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(alpha));
}

TEST_F(LibraryEngineStartup, TheLossOfTheEngineReachesTheLoadedDocument) {
    const FileUrl playing = writeSet("Playing.rvm");
    runEngine(state(playing, true, false));
    const auto model = start();
    ASSERT_NE(model->loaded(), nullptr);
    ASSERT_NE(model->loaded()->player(), nullptr);
    engine->dropConnections();
    EXPECT_TRUE(AppTest::processUntil([&] { return model->loaded()->player() == nullptr; }))
        << "the loaded document drops its players when the engine goes";
}
