// The start-up with an engine that still runs: taking over the set it plays, resetting it
// otherwise, and the loss of its connection reaching the loaded document; an engine that
// answers late or never, while the user acts.
#include "LibraryFixture.h"
#include "app/support/MainThreadProbe.h"

#include <chrono>
#include <functional>
#include <thread>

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
    const auto model = constructed();
    // The set is read beside the main thread; a read that ended before the model looked for
    // it is taken at once, so the restore may already be over here.
    if (model->isRestoring()) {
        EXPECT_EQ(model->loaded(), nullptr) << "nothing loaded while the set is read";
    }
    ASSERT_TRUE(settled(*model)) << "nothing listens: the restore ends once the set is read";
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

// An engine that listens but answers late, or never (a stopped one), holds neither the start
// nor what the user asks for meanwhile.
struct LibraryPendingStartup : LibraryEngineStartup {
    // The link's engine answers hello within `seconds` or counts as none.
    void answerWithin(double seconds) {
        EngineLink::Setup setup = EngineLink::Setup::standard();
        setup.executable = stub;
        setup.config.replyTimeout = seconds;
        link = EngineLink::make(setup);
    }
    // An engine that takes connections and never answers.
    void runSilentEngine() {
        engine.emplace(link->socketPath(), [](const EngineRequest&) { return std::optional<EngineReply>(); });
    }
    // An engine of this build that answers hello after `delay` seconds, and at once after that,
    // every reply carrying `state`.
    void runSlowEngine(const EngineState& state, double delay) {
        const auto answering = ScriptedEngine::answering(ScriptedEngine::buildOf(stub), std::nullopt, state);
        engine.emplace(link->socketPath(), [answering, delay](const EngineRequest& request) {
            if (std::holds_alternative<EngineRequest::Hello>(request.value))
                std::this_thread::sleep_for(std::chrono::duration<double>(delay));
            return answering(request);
        });
    }
};

// With an engine that never answers, the model is made at once with nothing loaded; once the
// reply time-out ran out the restore goes on as without an engine, and the loads and browses
// asked for meanwhile follow it in order.
TEST_F(LibraryPendingStartup, AnEngineThatNeverAnswersDelaysTheRestoreAndEndsNothingAskedMeanwhile) {
    const FileUrl alpha = writeSet("Alpha.rvm");
    const FileUrl beta = writeSet("Beta.rvm");
    const FileUrl gamma = writeSet("Gamma.rvm");
    struct Case {
        const char* meanwhile;
        std::function<void(SetLibraryModel&)> ask;
        FileUrl loaded;
        FileUrl browsed;
    };
    const Case cases[] = {
        {"nothing", [](SetLibraryModel&) {}, alpha, alpha},
        {"load Beta, browse Gamma",
         [&](SetLibraryModel& model) {
             model.load(beta, true);
             model.browse(gamma);
         },
         beta, gamma},
        {"browse Gamma, load Beta", [&](SetLibraryModel& model) {
             model.browse(gamma);
             model.load(beta, true);
         },
         beta, beta},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        // A fresh link: one that met the silent engine would not ask it again.
        answerWithin(0.5);
        setLastSet(alpha.path());
        QuitSnapshot{alpha, std::nullopt, TimelinePosition{4, 30}}.store(defaults);
        runSilentEngine();
        const auto model = constructed();
        EXPECT_TRUE(model->isRestoring()) << "the model is made before the engine could answer";
        EXPECT_EQ(model->loaded(), nullptr);
        c.ask(*model);
        EXPECT_EQ(model->loaded(), nullptr) << "held until the restore";
        EXPECT_EQ(model->browsed(), nullptr);
        ASSERT_TRUE(settled(*model));
        ASSERT_NE(model->loaded(), nullptr);
        ASSERT_NE(model->browsed(), nullptr);
        EXPECT_TRUE(model->loaded()->fileURL().isSameFile(c.loaded));
        EXPECT_TRUE(model->browsed()->fileURL().isSameFile(c.browsed));
        EXPECT_EQ(lastSet(), QString::fromStdString(c.loaded.path()));
        if (model->loaded()->fileURL().isSameFile(alpha)) {
            EXPECT_EQ(model->loaded()->restoredTimeline(), (TimelinePosition{4, 30})) << "the snapshot applies";
        }
        EXPECT_EQ(kindsOf(engine->requests()), std::vector<std::string>{"hello"}) << "nothing reached it but hello";
        EXPECT_EQ(model->loaded()->player(), nullptr);
        EXPECT_TRUE(asked.empty()) << "nothing played, nothing to ask";
        model->closeAll();
        engine.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(record())) << "no engine program was started";
}

// An engine that answers late, playing a set, is adopted when it answers; a load asked for
// meanwhile comes after, and so asks first, as the set now plays.
TEST_F(LibraryPendingStartup, AnEngineThatAnswersLateIsAdoptedAndALoadAskedMeanwhileAsksFirst) {
    const FileUrl playing = writeSet("Playing.rvm");
    const FileUrl other = writeSet("Other.rvm");
    setLastSet(other.path());
    runSlowEngine(state(playing, true, false), 0.3);
    const auto model = constructed();
    EXPECT_TRUE(model->isRestoring());
    model->load(other, true);
    ASSERT_TRUE(AppTest::processUntil([&] { return !model->isRestoring(); }, 20));
    ASSERT_TRUE(AppTest::processUntil([&] { return !asked.empty(); }, 10)) << "the load asks";
    EXPECT_EQ(asked.front().first, QStringLiteral("Loading another set stops the music."));
    AppTest::processFor(0.1);
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(playing)) << "cancelled: the playing set stays";
    ASSERT_NE(model->loaded()->player(), nullptr);
    EXPECT_EQ(model->loaded()->player()->engineID(), mainID);
    EXPECT_EQ(countOf(kindsOf(engine->requests()), "reset"), 0u);
    model->closeAll();
}

// Quitting before the engine answered keeps what the next start restores: the quit snapshot
// read at this start goes back, "lastSet" stays, and nothing is loaded afterwards.
TEST_F(LibraryPendingStartup, QuittingBeforeTheEngineAnsweredKeepsTheSnapshotForTheNextStart) {
    const FileUrl alpha = writeSet("Alpha.rvm");
    setLastSet(alpha.path());
    const QuitSnapshot snapshot{alpha, 12, TimelinePosition{8, 40}};
    snapshot.store(defaults);
    answerWithin(0.5);
    runSilentEngine();
    const auto model = constructed();
    ASSERT_TRUE(model->isRestoring());
    model->closeAll();
    EXPECT_EQ(QuitSnapshot::take(defaults), snapshot);
    snapshot.store(defaults);
    ASSERT_TRUE(AppTest::processUntil([&] { return !link->isStarting(); }, 20));
    AppTest::processFor(0.1);
    EXPECT_EQ(model->loaded(), nullptr) << "nothing opens after quitting";
    EXPECT_EQ(QuitSnapshot::take(defaults), snapshot);
    EXPECT_EQ(lastSet(), QString::fromStdString(alpha.path()));
    EXPECT_FALSE(std::filesystem::exists(record())) << "no engine program was started";
}

// The look for a playing engine holds the main thread neither while the model is made nor
// while its restore waits for the engine, whether the engine answers late or never: the
// event loop turns all along. The engine answers seconds late, or the look gives up after
// seconds, so a look that waited on the main thread would stand far beyond the stall allowed;
// the late answer still comes well within the look's wait, however busy the machine.
TEST_F(LibraryPendingStartup, TheEventLoopTurnsWhileTheLookWaits) {
    const FileUrl playing = writeSet("Playing.rvm");
    const double late = 4;
    for (const bool answers : {false, true}) {
        SCOPED_TRACE(answers ? "an engine that answers late" : "an engine that never answers");
        answerWithin(late + 2 * Fixtures::busyMachineSeconds);
        if (answers)
            runSlowEngine(state(playing, true, false), late);
        else
            runSilentEngine();
        AppTest::MainThreadProbe probe;
        std::unique_ptr<SetLibraryModel> model;
        EXPECT_LT(AppTest::MainThreadProbe::timeOf([&] { model = constructed(); }), AppTest::longestStallSeconds);
        EXPECT_TRUE(model->isRestoring());
        ASSERT_TRUE(settled(*model));
        EXPECT_LT(probe.longest(), AppTest::longestStallSeconds);
        ASSERT_NE(model->loaded(), nullptr);
        EXPECT_EQ(model->loaded()->player() != nullptr, answers) << "adopted only from an engine that answered";
        model->closeAll();
        engine.reset();
    }
}
