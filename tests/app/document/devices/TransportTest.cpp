/*
 * Drives a set document's transport against a scripted engine and checks both sides of the
 * exchange. A test reports an engine state with setMain, calls an action such as togglePlayback,
 * seek or move, and compares the requests the engine recorded since a mark with the commands it
 * expects. The reported state decides which command an action turns into, so it has to be set
 * before the call. The later tests cover the life of the connection: slow, dead, busy and lost
 * engines, an unexpected reply, and closing.
 */
#include "DevicesFixture.h"

namespace {

struct Transport : DevicesFixture {
    // Three tracks of 40 s at 120 BPM (2 s a bar), the main player made and the requests that
    // made it left behind.
    std::unique_ptr<SetDocument> document;
    double bar = 2;
    std::int64_t totalBars = 0;
    // Index into the engine's request log, which only grows during a test. Requests before it are
    // left out of the comparison, so a test that reports a new state moves the mark again before
    // it acts.
    std::size_t mark = 0;

    // The order matters: the engine has to be up before the link connects, and a stopped state is
    // reported before the player is made. A failed ASSERT here keeps the test body from running,
    // so the tests may use the player and the layout without checking them again.
    void SetUp() override {
        startEngine();
        document = makeDocument(3);
        const SetLayout layout = document->layout();
        // The tests turn bars into seconds by multiplying by bar, so they hold only if the layout
        // agrees that a bar lasts 2 s.
        ASSERT_EQ(layout.barDuration(), bar);
        totalBars = layout.totalBars();
        // The tests place playheads and a pending jump as far in as bar 20, which has to lie
        // inside the set or the clamping at its end would change the results.
        ASSERT_GT(totalBars, 20);
        ASSERT_NE(link->connected(), nullptr);
        setMain(false, false, 0, 120);
        ASSERT_NE(document->ensurePlayer(), nullptr);
        skip();
    }

    void skip() { mark = engine->requests().size(); }
    // Only player commands come back. Requests of other kinds, such as sync or show, drop out, so
    // a test that must prove complete silence looks at requestsFrom(mark) instead.
    std::vector<PlayerCommand> sent() { return commandsIn(requestsFrom(mark)); }
};

}  // namespace

TEST_F(DevicesFixture, ANewMainPlayerIsSentItsSettingsThenLayoutAndShow) {
    startEngine();
    // Stored as a percentage and sent as a fraction: 37.5 / 100 = 0.375, which a float holds
    // exactly, so the comparison below needs no tolerance. It is set before the player exists,
    // because the settings go out when the player is made.
    defaults.set("compressorAmount", 37.5);
    auto document = makeDocument(2);
    ASSERT_NE(document->ensurePlayer(), nullptr);
    const auto kinds = kindsOf(engine->requests());
    // The first four player requests are the settings and the fifth, after sync and forward, is
    // the Load. The engine thus has its output, levels, compressor and anti-pumping before any
    // layout reaches it.
    EXPECT_EQ(kinds, (std::vector<std::string>{"hello", "createMain", "player", "player", "player", "player", "sync", "forward",
                                               "player", "show"}));
    const auto commands = commandsIn(engine->requests());
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0], (PlayerCommand{PlayerCommand::SetOutput{"ravelmint_main", 0}}));
    EXPECT_EQ(commands[1], (PlayerCommand{PlayerCommand::SetLevels{1, 0}}));
    EXPECT_EQ(commands[2], (PlayerCommand{PlayerCommand::SetCompressorAmount{0.375f}}));
    EXPECT_EQ(commands[3], (PlayerCommand{PlayerCommand::SetAntiPumping{true}}));
    EXPECT_EQ(commands[4], (PlayerCommand{PlayerCommand::Load{document->layout()}}));
    EXPECT_EQ(document->ensurePlayer(), document->player()) << "made once";
}

TEST_F(Transport, TogglePlaybackStartsOnTheBarUnderThePlayheadOrFromTheStart) {
    struct Case {
        double playheadBar;
        double startBar;
    };
    // The playhead goes down to the start of its bar, 10.5 to 10, but one a hair before a bar line
    // counts as on it: 7.99995 bars is 15.9999 s, and play starts at 16 s, not 14 s. At or past
    // the end there is no bar to start on, so play begins at 0.
    for (const Case& c : {Case{7.99995, 8}, Case{10.5, 10}, Case{double(totalBars), 0}, Case{double(totalBars) + 3, 0}}) {
        setMain(false, false, c.playheadBar * bar, 120);
        skip();
        document->togglePlayback();
        EXPECT_EQ(sent(), (std::vector<PlayerCommand>{{PlayerCommand::PlayFrom{c.startBar * bar}}})) << c.playheadBar;
    }
    EXPECT_EQ(usage->starts, (std::vector<std::int64_t>{3, 3, 3, 3})) << "each a start from silence, in a set of 3";

    // With the main player reported as playing, the same call becomes a pause and carries no
    // position.
    setMain(true, true, 12 * bar, 120);
    skip();
    document->togglePlayback();
    EXPECT_EQ(sent(), (std::vector<PlayerCommand>{{PlayerCommand::Pause{}}}));
    EXPECT_EQ(usage->starts.size(), 4u) << "a pause counts nothing";
    // The pause has been sent, but the engine has reported no new state, and the document does not
    // assume the outcome of its own command.
    EXPECT_TRUE(document->isPlaying()) << "refreshed from the state the engine last sent";
}

TEST_F(Transport, SeeksAndMovesLandOnWholeBarsWithinTheSet) {
    struct Case {
        double seconds;
        double bar;
    };
    // Seeking rounds to the nearest bar, unlike starting, which goes down: 2.9 s is 1.45 bars and
    // lands on 1, 3 s is 1.5 bars and lands on 2. Out of range positions are clamped to bar 0 and
    // to the last bar, totalBars - 1, so a seek cannot land on the very end.
    for (const Case& c : {Case{-5, 0}, Case{2.9, 1}, Case{3, 2}, Case{1e6, double(totalBars - 1)}}) {
        skip();
        document->seek(c.seconds);
        EXPECT_EQ(sent(), (std::vector<PlayerCommand>{{PlayerCommand::MoveTo{c.bar * bar}}})) << c.seconds;
    }
    EXPECT_EQ(usage->starts.size(), 4u) << "a move from silence counts as a start";

    // While stopped, the document works out the target itself and sends an absolute position: 10.4
    // counts as bar 10, and 10 - 4 = 6.
    setMain(false, false, 10.4 * bar, 120);
    skip();
    document->move(-4);
    EXPECT_EQ(sent(), (std::vector<PlayerCommand>{{PlayerCommand::MoveTo{6 * bar}}}));

    // A jump still pending at bar 20 replaces the playhead as the base, so 20 - 4 = 16. Counting
    // from 10.4 would lose the earlier jump when moves follow each other quickly.
    setMain(false, false, 10.4 * bar, 120, 20 * bar);
    skip();
    document->move(-4);
    EXPECT_EQ(sent(), (std::vector<PlayerCommand>{{PlayerCommand::MoveTo{16 * bar}}})) << "from the pending jump";

    // While playing, the offset is sent as it is and the engine applies it to its own position,
    // which has moved on since the state it last reported.
    setMain(true, true, 10.4 * bar, 120);
    skip();
    document->move(-4);
    EXPECT_EQ(sent(), (std::vector<PlayerCommand>{{PlayerCommand::MoveByBars{-4}}}));
    // Four seeks and two moves from silence make six; the move during playback adds none.
    EXPECT_EQ(usage->starts.size(), 6u);
}

TEST_F(Transport, MovingToTracksStopsAtTheEnds) {
    const SetLayout layout = document->layout();
    const auto& last = layout.entries.back();
    const auto& first = layout.entries.front();
    const auto& second = layout.entries[1];

    setMain(false, false, (double(last.startBar) + 1) * bar, 120);
    skip();
    document->moveToTrack(true);
    EXPECT_TRUE(requestsFrom(mark).empty()) << "nothing after the last track";

    // Three bars into the second track, so going back leads to the start of the first track and
    // not to the start of the present one. No new state is reported before the forward move, which
    // therefore still counts from the second track and reaches the third.
    setMain(false, false, (double(second.startBar) + 3) * bar, 120);
    skip();
    document->moveToTrack(false);
    EXPECT_EQ(sent(), (std::vector<PlayerCommand>{{PlayerCommand::MoveTo{double(first.startBar) * bar}}}));
    skip();
    document->moveToTrack(true);
    EXPECT_EQ(sent(), (std::vector<PlayerCommand>{{PlayerCommand::MoveTo{double(last.startBar) * bar}}}));

    skip();
    document->play(second.id);
    EXPECT_EQ(sent(), (std::vector<PlayerCommand>{{PlayerCommand::PlayFrom{double(second.startBar) * bar}}}));
    skip();
    // An id that matches no entry must not fall back to the start of the set: both calls send
    // nothing at all.
    document->play(Uuid::random());
    document->seek(Uuid::random());
    EXPECT_TRUE(requestsFrom(mark).empty()) << "no such entry";
}

TEST_F(Transport, SyncPlayerSendsNothingWhileTheLayoutIsHeld) {
    document->setHoldsLayout(true);
    document->setTempo(126.0);
    document->syncPlayer();
    EXPECT_TRUE(requestsFrom(mark).empty());
    document->setHoldsLayout(false);
    document->syncPlayer();
    // What changed while held goes now: the new tempo, as a change of what the engine holds.
    EXPECT_EQ(kindsOf(requestsFrom(mark)), (std::vector<std::string>{"player", "showUpdate"}));
    // The whole log is passed, not just the part since the mark, because the update only makes
    // sense on top of the layout loaded earlier.
    EXPECT_EQ(heldLayout(commandsIn(engine->requests())), document->layout().playable());
    skip();
    document->syncPlayer();
    EXPECT_TRUE(requestsFrom(mark).empty()) << "the engine holds the present layout and show already";
}

TEST_F(Transport, TicksCountPlayedTimeAndTracksUnderThePlayhead) {
    const SetLayout layout = document->layout();
    // Reported as playing but not yet sounding; the ticks below count the time all the same.
    setMain(true, false, (double(layout.entries[0].startBar) + 1) * bar, 120);
    document->playbackTick();
    EXPECT_EQ(usage->playedSeconds, 0) << "the first playing tick only starts the count";
    EXPECT_EQ(document->nowPlaying(), (std::set<Uuid>{layout.entries[0].id}));
    EXPECT_EQ(document->played(), document->nowPlaying());
    clock += 0.5;
    document->playbackTick();
    EXPECT_DOUBLE_EQ(usage->playedSeconds, 0.5);
    EXPECT_TRUE(document->isPlaying());

    // The time since the last tick is credited because that tick still found the player playing:
    // 0.5 + 0.25 = 0.75. The tick after it finds no playing tick before it, so its whole second is
    // left out.
    setMain(false, false, 0, 120);
    clock += 0.25;
    document->playbackTick();
    EXPECT_DOUBLE_EQ(usage->playedSeconds, 0.75) << "up to the first tick that no longer plays";
    clock += 1;
    document->playbackTick();
    EXPECT_DOUBLE_EQ(usage->playedSeconds, 0.75);
    EXPECT_FALSE(document->isPlaying());
}

// Asked to play and not sounding yet: the player holds where Play was pressed, and the
// transport says it is preparing until it sounds. So it does in the middle of the set, where
// the track reached is not ready yet: its clock stands, and the views are told at the tick.
TEST_F(Transport, TheTransportIsPreparingWhilePlayWaitsToSound) {
    int told = 0;
    // The getter follows each reported state at once, but the signal waits for playbackTick. The
    // first two states pass without a tick, so told is still 0 when the hold in the middle of the
    // set is reported.
    QObject::connect(document.get(), &SetDocument::preparingChanged, [&] { ++told; });
    EXPECT_FALSE(document->transportIsPreparing());
    setMain(true, false, 0, 120);
    EXPECT_TRUE(document->transportIsPreparing());
    EXPECT_EQ(document->currentTime(), 0) << "the position stays";
    setMain(true, true, 0, 120);
    EXPECT_FALSE(document->transportIsPreparing());

    setMain(true, true, 40, 120, std::nullopt, true);
    EXPECT_TRUE(document->transportIsPreparing()) << "held in the middle of the set";
    document->playbackTick();
    EXPECT_EQ(told, 1);
    // The condition is never true, so this runs the event loop for the full 0.2 s, time in which a
    // running clock would have moved past 40.
    AppTest::processUntil([] { return false; }, 0.2);
    EXPECT_EQ(document->currentTime(), 40) << "its clock stands";
    setMain(true, true, 40, 120);
    document->playbackTick();
    EXPECT_FALSE(document->transportIsPreparing());
    EXPECT_EQ(told, 2);

    setMain(false, false, 4, 120);
    EXPECT_FALSE(document->transportIsPreparing()) << "paused";
}

// A file the engine reports it cannot read fails its track with the engine's reason, and the
// set is sent anew without it: the others back to back, nothing held for it.
TEST_F(Transport, AFileTheEngineCannotReadFailsItsTrackAndTheSetGoesOnWithoutIt) {
    // Engine messages reach the document through this route. It is given a plain pointer, so the
    // test takes the route away again at its end, before the fixture lets the document go.
    SetDocument::routeEngineLoss(*link, document.get());
    // A copy, because the track in the document changes its status once the report arrives, while
    // the file is needed again for the second report.
    const Track gone = document->tracks()[1];
    const std::string reason = "Could not open “" + gone.entry.file.path() + "”: No such file or directory";
    engine->push(EngineMessage{EngineMessage::Unreadable{gone.entry.file, reason}});
    ASSERT_TRUE(AppTest::processUntil([&] { return document->tracks()[1].status.kind == Track::Status::Kind::failed; }));
    EXPECT_EQ(document->tracks()[1].status.message, reason) << "its row says so";
    EXPECT_EQ(document->tracks()[0].status, Track::Status::ready());

    // Sent as what changed: the failed track out, the one after it moved up.
    ASSERT_EQ(only<PlayerCommand::Update>(commandsIn(requestsFrom(mark))).size(), 1u);
    const std::optional<SetLayout> held = heldLayout(commandsIn(engine->requests()));
    ASSERT_TRUE(held);
    const SetLayout& sent = *held;
    ASSERT_EQ(sent.entries.size(), 2u);
    EXPECT_EQ(sent.entries[0].id, document->tracks()[0].id());
    EXPECT_EQ(sent.entries[1].id, document->tracks()[2].id());
    EXPECT_LT(sent.totalBars(), totalBars) << "it takes no time";
    EXPECT_EQ(sent, document->layout().playable());

    skip();
    // The same file is reported again with another reason. The first reason has to stay, and
    // neither a Load nor an Update may follow, as the layout already leaves the track out.
    engine->push(EngineMessage{EngineMessage::Unreadable{gone.entry.file, "again"}});
    AppTest::processUntil([] { return false; }, 0.2);
    EXPECT_EQ(document->tracks()[1].status.message, reason) << "failed once, for good";
    EXPECT_TRUE(only<PlayerCommand::Load>(commandsIn(requestsFrom(mark))).empty());
    EXPECT_TRUE(only<PlayerCommand::Update>(commandsIn(requestsFrom(mark))).empty());
    SetDocument::routeEngineLoss(*link, nullptr);
}

TEST_F(DevicesFixture, WithoutAMainPlayerATickCountsNothing) {
    auto document = makeDocument(2);
    document->playbackTick();
    clock += 0.5;
    document->playbackTick();
    // With no player the playhead rests at bar 0, so the first entry shows as now playing, yet it
    // is not marked as played and no time is counted.
    EXPECT_EQ(document->nowPlaying(), (std::set<Uuid>{document->layout().entries[0].id})) << "bar 0";
    EXPECT_TRUE(document->played().empty());
    EXPECT_EQ(usage->playedSeconds, 0);
    EXPECT_EQ(document->currentTime(), 0);
    EXPECT_FALSE(document->pendingPlayheadBar());
}

TEST_F(DevicesFixture, AnEngineThatCannotStartLeavesNoPlayerAndTheNextActionTriesAgain) {
    // Replaces the fixture's link before the document is made, with a launch time-out of half a
    // second so that the failure comes quickly.
    link = makeLink(RAVELMINT_ENGINE_STUB_PATH, 0.5);  // the stub never listens
    auto document = makeDocument(2);
    document->togglePlayback();
    EXPECT_TRUE(link->isStarting()) << "the start runs beside the main thread";
    afterTheStart();
    EXPECT_FALSE(document->player());
    EXPECT_EQ(document->playbackError(), QString("The audio engine did not start."));
    EXPECT_TRUE(usage->starts.empty());

    startEngine();
    document->clearPlaybackError();
    document->togglePlayback();
    afterTheStart();
    EXPECT_TRUE(document->player());
    EXPECT_FALSE(document->playbackError());
    // Exactly one PlayFrom: the second press makes a fresh attempt, and the first, which failed,
    // is not played back on top of it.
    EXPECT_EQ(only<PlayerCommand::PlayFrom>(commandsIn(engine->requests())).size(), 1u);
}

// An engine that is alive is waited for, however slow its start (a busy machine, no real-time
// rights): the transport says it waits, and Play happens once the engine answers, 7 s on.
// One that ended is given up at once, without waiting for the launch time-out.
TEST_F(DevicesFixture, AnEngineThatAnswersLateIsWaitedForAndOneThatEndedIsNot) {
    {
        SCOPED_TRACE("answers after 7 s");
        link = makeLink(RAVELMINT_ENGINE_STUB_PATH, AppConfig::current().engine.launchTimeout);  // lives 10 s, never listens
        auto document = makeDocument(2);
        int told = 0;
        QObject::connect(document.get(), &SetDocument::preparingChanged, [&] { ++told; });
        document->togglePlayback();
        EXPECT_TRUE(document->transportWaitsForEngine());
        EXPECT_EQ(told, 1);
        // Seven seconds fall inside the stub's life of ten, so its process is still alive when
        // startEngine brings up an engine that answers.
        AppTest::processUntil([] { return false; }, 7.0);
        ASSERT_TRUE(link->isStarting()) << "still waited for";
        startEngine();
        afterTheStart();
        EXPECT_FALSE(document->playbackError()) << document->playbackError()->toStdString();
        ASSERT_TRUE(document->player());
        EXPECT_EQ(only<PlayerCommand::PlayFrom>(commandsIn(engine->requests())).size(), 1u) << "Play happened";
        EXPECT_FALSE(document->transportWaitsForEngine());
        EXPECT_EQ(told, 2);
        document->close();
        link->shutDown();
        engine.reset();
    }
    {
        SCOPED_TRACE("ended");
        // The variable has to be set before the launch, since a child process gets its environment
        // when it starts, and it is cleared afterwards so that later launches in this process do
        // not inherit it.
        const auto pidFile = home.path() / "ended-pid";
        ::setenv("RAVELMINT_STUB_EXIT", pidFile.c_str(), 1);
        link = makeLink(RAVELMINT_ENGINE_STUB_PATH, AppConfig::current().engine.launchTimeout);
        auto document = makeDocument(2);
        const auto asked = std::chrono::steady_clock::now();
        document->togglePlayback();
        afterTheStart();
        ::unsetenv("RAVELMINT_STUB_EXIT");
        EXPECT_EQ(document->playbackError(), QString("The audio engine did not start."));
        EXPECT_LT(Fixtures::secondsSince(asked), 5 * Fixtures::busyMachineSeconds)
            << "not the launch time-out of " << AppConfig::current().engine.launchTimeout << " s";
        EXPECT_FALSE(document->transportWaitsForEngine());
    }
}

// Actions asked for while the engine starts run once it answers, in the order they were
// asked; a document closed meanwhile asks the engine for nothing.
TEST_F(DevicesFixture, ActionsAskedWhileTheEngineStartsFollowItInOrderUnlessTheDocumentClosed) {
    {
        SCOPED_TRACE("asked in order");
        startEngine();
        auto document = makeDocument(3);
        document->togglePlayback();
        document->seek(2 * document->layout().barDuration());
        EXPECT_FALSE(document->player()) << "nothing waits for the engine";
        afterTheStart();
        ASSERT_TRUE(document->player());
        std::vector<std::string> transport;
        // Settings, layout and other commands are passed over; only the relative order of the two
        // transport actions counts.
        for (const PlayerCommand& command : commandsIn(engine->requests())) {
            if (std::holds_alternative<PlayerCommand::PlayFrom>(command.value)) transport.push_back("playFrom");
            if (std::holds_alternative<PlayerCommand::MoveTo>(command.value)) transport.push_back("moveTo");
        }
        EXPECT_EQ(transport, (std::vector<std::string>{"playFrom", "moveTo"}));
        document->close();
        engine.reset();
        link = makeLink(RAVELMINT_ENGINE_STUB_PATH);
    }
    {
        SCOPED_TRACE("closed meanwhile");
        startEngine();
        auto document = makeDocument(3);
        document->togglePlayback();
        document->close();
        afterTheStart();
        EXPECT_FALSE(document->player());
        EXPECT_FALSE(document->playbackError());
        // The greeting belongs to the start itself. No createMain follows, so the queued Play was
        // dropped and not merely hidden from the document.
        EXPECT_EQ(kindsOf(engine->requests()), std::vector<std::string>{"hello"});
    }
}

TEST_F(DevicesFixture, ACreateReplyOtherThanCreatedOrFailedMakesNoPlayer) {
    const std::string build = ScriptedEngine::buildOf(RAVELMINT_ENGINE_STUB_PATH);
    // The build matches that of the stub, so the greeting succeeds and the test gets as far as
    // createMain. A bare `done` carries no player, and the document reports an error without
    // asking a second time.
    engine.emplace(link->socketPath(), ScriptedEngine::answering(build));  // `done` to createMain
    auto document = makeDocument(1);
    EXPECT_FALSE(document->ensurePlayer());
    EXPECT_TRUE(document->playbackError());
    EXPECT_EQ(kindsOf(engine->requests()), (std::vector<std::string>{"hello", "createMain"}));
}

// An engine that is alive but busy (a loaded machine) is waited for: a Play it answers only
// after the reply time-out keeps the connection and the player, the set says what it waits
// for meanwhile and plays once the engine has answered, and a later Play goes to the same
// engine at once.
TEST_F(DevicesFixture, ABusyEngineIsWaitedForAndDoesWhatWasAskedWhenItAnswers) {
    const std::string busy = "The audio engine is busy; it does what you asked when it answers.";
    link = makeLink(RAVELMINT_ENGINE_STUB_PATH, AppConfig::current().engine.launchTimeout);
    startEngine();
    auto document = makeDocument(3);
    SetDocument::routeEngineLoss(*link, document.get());
    const auto said = [&] { return document->playbackError().value_or(QString()).toStdString(); };
    const auto client = link->connected();
    ASSERT_NE(client, nullptr);
    setMain(false, false, 0, 120);
    const auto player = document->ensurePlayer();
    ASSERT_NE(player, nullptr);
    const double replyTimeout = link->config().replyTimeout;
    // One second past the reply time-out: the wait in togglePlayback runs out first, and the
    // answer still comes soon after.
    const double late = replyTimeout + 1;
    {
        std::lock_guard guard(stateLock);
        // Makes the engine's state say playing once it takes a PlayFrom. Both values are changed
        // under stateLock, and startsPlay stays on for the second Play further down.
        startsPlay = true;
        startsAnswerAfter = late;
    }

    const auto pressed = std::chrono::steady_clock::now();
    document->togglePlayback();
    const double waited = Fixtures::secondsSince(pressed);
    EXPECT_GE(waited, replyTimeout);
    EXPECT_LT(waited, late) << "the main thread waits no longer than the reply time-out";
    EXPECT_EQ(said(), busy);
    AppTest::processFor(0.2);
    EXPECT_EQ(document->player(), player) << "the player is kept";
    EXPECT_EQ(link->client(), client) << "the connection stays";
    // Counted from now although the answer is due late seconds after the press, so it leaves more
    // room than needed on a slow machine.
    const double answered = late + 5 * Fixtures::busyMachineSeconds;
    ASSERT_TRUE(AppTest::processUntil([&] { return !document->playbackError(); }, answered))
        << "said until the engine answers";
    EXPECT_GE(Fixtures::secondsSince(pressed), late);
    EXPECT_TRUE(document->isPlaying()) << "the set plays, as the engine's state says";
    EXPECT_EQ(document->player(), player);
    EXPECT_EQ(link->client(), client);
    EXPECT_EQ(only<PlayerCommand::PlayFrom>(commandsIn(engine->requests())).size(), 1u) << "asked once";
    EXPECT_EQ(std::count(usage->counted.begin(), usage->counted.end(), "engine.lost"), 0);

    // Paused, then played again: the same engine takes it at once.
    {
        std::lock_guard guard(stateLock);
        startsAnswerAfter = 0;
    }
    setMain(false, false, 8 * 2, 120);
    // The document has to take in the stopped state first; while it still believed the set was
    // playing, togglePlayback would pause instead. The playhead is at bar 8 of 2 s, so the second
    // PlayFrom starts at 16.
    document->refreshTransport();
    ASSERT_FALSE(document->isPlaying());
    document->togglePlayback();
    EXPECT_EQ(said(), "");
    EXPECT_TRUE(document->isPlaying());
    EXPECT_EQ(only<PlayerCommand::PlayFrom>(commandsIn(engine->requests())),
              (std::vector<PlayerCommand::PlayFrom>{{0}, {8 * 2}}));
    EXPECT_EQ(link->client(), client);
    SetDocument::routeEngineLoss(*link, nullptr);
    document->close();
}

// A busy engine that goes away before it has answered: what was asked will not happen, and
// the set says the engine is gone instead of still waiting for it.
TEST_F(DevicesFixture, ABusyEngineThatGoesAwayIsSaidToBeGone) {
    link = makeLink(RAVELMINT_ENGINE_STUB_PATH, AppConfig::current().engine.launchTimeout);
    startEngine();
    auto document = makeDocument(3);
    SetDocument::routeEngineLoss(*link, document.get());
    ASSERT_NE(link->connected(), nullptr);
    setMain(false, false, 0, 120);
    ASSERT_NE(document->ensurePlayer(), nullptr);
    {
        std::lock_guard guard(stateLock);
        // The answer is held back beyond the reply time-out, so the connection can be dropped
        // while the Play is still unanswered.
        startsAnswerAfter = link->config().replyTimeout + 1;
    }
    document->togglePlayback();
    ASSERT_EQ(document->playbackError().value_or(QString()).toStdString(),
              "The audio engine is busy; it does what you asked when it answers.");
    engine->dropConnections();
    ASSERT_TRUE(AppTest::processUntil([&] { return !document->player(); }, 5)) << "the loss is handled as ever";
    // Leaves time for anything that arrives after the loss, so the message checked is the one that
    // stays.
    AppTest::processFor(0.3);
    EXPECT_EQ(document->playbackError().value_or(QString()).toStdString(), "The audio engine is not running.");
    SetDocument::routeEngineLoss(*link, nullptr);
    document->close();
}

// A set that closes lets the engine go: while its player is the engine's main player, the
// engine is reset after the pause (it drops its players and what it decoded for the set); a
// player the engine has already replaced sends the pause alone.
TEST_F(DevicesFixture, ClosingTheSetResetsTheEngineOnlyWhileItsPlayerIsTheMainOne) {
    startEngine();
    struct Case {
        const char* what;
        bool replaced;
        std::vector<std::string> sent;
    };
    for (const Case& c : {Case{"its player is the main one", false, {"player", "reset"}},
                          Case{"another player replaced it", true, {"player"}}}) {
        SCOPED_TRACE(c.what);
        auto document = makeDocument(2);
        ASSERT_NE(document->ensurePlayer(), nullptr);
        // The engine's state names its main player by id. A random id stands for another player
        // having taken over, while the document still holds its own.
        report(&EngineState::main, c.replaced ? Uuid::random() : mainID, false, false, 0, 120, std::nullopt);
        // Taken after the player is made and the state reported, so only what close() sends is
        // compared. One engine serves both cases and its log carries on from the first into the
        // second.
        const std::size_t mark = engine->requests().size();
        document->close();
        EXPECT_EQ(kindsOf(requestsFrom(mark)), c.sent);
        EXPECT_EQ(commandsIn(requestsFrom(mark)), (std::vector<PlayerCommand>{{PlayerCommand::Pause{}}}));
    }
}
