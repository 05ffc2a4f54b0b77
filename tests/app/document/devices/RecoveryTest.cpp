/*
 * Runs a set document against a fake engine to check what happens to playback when a window or the
 * engine goes away. While the main player sounds, the document keeps a small record on disk
 * through a writer thread, and claiming and resuming turn that record into a new start. The tests
 * set the player's state, let the document read it with refreshTransport, then compare the
 * recovery file and the commands the engine received. Two clocks are used: wall dates the records,
 * and the link's host time advances a playing position.
 */
#include "DevicesFixture.h"

#include "config/JsonCoding.h"

#include <filesystem>

namespace {

// A set of five 40 s tracks at 120 BPM (2 s a bar) on the fake engine, with the recovery file
// in the temporary home.
struct Recovery : DevicesFixture {
    std::unique_ptr<SetDocument> document;
    PlaybackRecoveryFile file = SetDocument::recoveryFile();
    // Seconds in one bar at 120 BPM (240 / 120). The engine's positions are in seconds and the
    // records' in bars, so expectations multiply by this: bar 20 is 40 s.
    const double bar = 2;
    std::int64_t totalBars = 0;
    std::size_t mark = 0;

    void SetUp() override {
        startEngine();
        document = makeDocument(7);
        totalBars = document->layout().totalBars();
        // The resume test starts at bar 80, which exists only when the set has at least 81 bars.
        ASSERT_GT(totalBars, 80);
        ASSERT_NE(link->connected(), nullptr);
        setMain(false, false, 0, 120);
    }

    // Remembers how many requests the engine has had, so that sent() returns only the commands
    // after this point. Call it after the setup steps, or their commands count too.
    void skip() { mark = engine->requests().size(); }
    std::vector<PlayerCommand> sent() { return commandsIn(requestsFrom(mark)); }
    // The record once the writer has done what it was asked so far.
    bool exists() const {
        // Records are written on another thread, so looking at the file without this wait could
        // find the state before the last write or deletion.
        RecoveryWriter::shared().flush();
        return std::filesystem::exists(file.url());
    }
    std::optional<PlaybackRecovery> stored() const {
        RecoveryWriter::shared().flush();
        return file.read();
    }
    // The age is in seconds before wall, so a negative one dates the record in the future. Moving
    // wall on afterwards makes the record older by the same amount.
    PlaybackRecovery record(double barValue, double age, std::int64_t resumes = 0) const {
        return PlaybackRecovery{document->fileURL(), barValue, 120, wall - age, resumes};
    }
};

}  // namespace

TEST_F(Recovery, TheRecordIsRewrittenAtMostOncePerSecondWhileSoundingAndEndsAtAPause) {
    ASSERT_NE(document->ensurePlayer(), nullptr);
    // Its bar, date and resume count all differ from what the document would write next, so a
    // write made too early would show in the comparison.
    const PlaybackRecovery older = record(3, 50, 2);
    file.write(older);

    setMain(true, false, 10 * bar, 120);
    document->refreshTransport();
    EXPECT_EQ(stored(), older) << "playing but not yet audible writes nothing";

    const double stated = link->hostTime();
    setMain(true, true, 20 * bar, 120);
    document->refreshTransport();
    const double written = link->hostTime();
    const auto first = stored();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->set, document->fileURL());
    // The player's bar, advanced by the host clock since the state: by the time between the
    // two at most, however long a busy machine took.
    EXPECT_GT(first->bar, 20) << "advanced since the state";
    // The two host times enclose the state and its refresh, so their distance is the most the bar
    // can have advanced. With 0.5 s between them the limit is 20.25.
    EXPECT_LE(first->bar, 20 + (written - stated) / bar);
    EXPECT_EQ(first->bpm, 120);
    EXPECT_EQ(first->date, wall);
    EXPECT_EQ(first->resumes, 0);
    const auto json = JsonCoding::parse(Files::readAll(file.url()));  // written: stored() waited
    for (const char* key : {"set", "bar", "bpm", "date", "resumes"}) EXPECT_TRUE(json.contains(key)) << key;

    // The spacing of writes follows wall, which moves only when the test moves it. At 0.9 s the
    // new state at bar 21 is not stored; the further 0.1 s completes the second and the next
    // refresh writes it.
    wall += 0.9;
    const double restated = link->hostTime();
    setMain(true, true, 21 * bar, 120);
    document->refreshTransport();
    EXPECT_EQ(stored()->bar, first->bar) << "within a second of the last write";
    wall += 0.1;
    document->refreshTransport();
    EXPECT_GT(stored()->bar, 21);
    EXPECT_LE(stored()->bar, 21 + (link->hostTime() - restated) / bar);
    EXPECT_EQ(stored()->date, wall);

    setMain(false, false, 21 * bar, 120);
    document->refreshTransport();
    EXPECT_FALSE(exists()) << "a pause ends the record";
    EXPECT_EQ(document->resumes(), 0);
}

TEST_F(Recovery, ARecordThatCannotBeWrittenReportsItsFailureOnTheMainThread) {
    // A folder that is a regular file: the write fails on the writer's thread, as root too.
    const std::filesystem::path blocker = file.url().parent_path() / "not-a-folder";
    std::filesystem::create_directories(blocker.parent_path());
    Files::writeAtomically(blocker, "x");
    document->close();
    // The setup is read when a document is made, so this has to be in place before makeDocument
    // and the first document is closed and replaced.
    adjustSetup = [&](SetDocument::Setup& setup) {
        setup.recoveryFile = [&] { return PlaybackRecoveryFile(blocker / "playback.json"); };
    };
    document = makeDocument(7);
    ASSERT_NE(document->ensurePlayer(), nullptr);

    setMain(true, true, 20 * bar, 120);
    document->refreshTransport();
    RecoveryWriter::shared().flush();
    EXPECT_TRUE(AppTest::processUntil([&] { return document->playbackError().has_value(); }))
        << "the writer's failure reaches the document";
    // This looks at the fixture's own file, not the blocked path, so it shows that the document
    // did not fall back to the default place.
    EXPECT_FALSE(exists()) << "the usual record is not written instead";
}

// The main player is stopped here, as at the pause that removes the record in the first test. The
// difference is that this document wrote none, so neither the refresh nor the close may delete a
// record another one left.
TEST_F(Recovery, ADocumentThatNeverRecordedNeverTouchesTheFile) {
    const PlaybackRecovery claimed = record(3, 5, 1);
    file.write(claimed);
    ASSERT_NE(document->ensurePlayer(), nullptr);
    document->refreshTransport();
    document->close();
    EXPECT_EQ(stored(), claimed);
}

TEST_F(Recovery, ClaimingCountsOneResumeOrDeletesTheFile) {
    const AppConfig::Recovery config;
    EXPECT_EQ(SetDocument::claimRecovery(file, wall, config), std::nullopt) << "no file";
    EXPECT_FALSE(exists());

    file.write(record(64, 30));
    const auto claimed = SetDocument::claimRecovery(file, wall, config);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->resumes, 1);
    EXPECT_EQ(stored(), claimed) << "the claim is written back";

    struct Case {
        const char* name;
        double age;
        std::int64_t resumes;
    };
    // Each record breaks one condition and keeps the others valid: three resumes are already used
    // up, 120 s is too old though 30 s was accepted above, and a date 1 s ahead cannot be right. A
    // refused record is deleted, so it is not offered again.
    for (const Case& c : {Case{"resumed three times", 30, 3}, Case{"older than the window", 120, 0},
                          Case{"dated after now", -1, 0}}) {
        file.write(record(64, c.age, c.resumes));
        EXPECT_EQ(SetDocument::claimRecovery(file, wall, config), std::nullopt) << c.name;
        EXPECT_FALSE(exists()) << c.name;
    }
    // The first text is valid JSON but lacks the tempo, the date and the resume count; the second
    // does not parse. Both are treated like a refused record, without an error reaching the
    // caller.
    for (const std::string& bytes : {std::string("{\"set\":\"file:///a.rvm\",\"bar\":1}"), std::string("not json")}) {
        Files::writeAtomically(file.url(), bytes);
        EXPECT_EQ(SetDocument::claimRecovery(file, wall, config), std::nullopt) << bytes;
        EXPECT_FALSE(exists()) << bytes;
    }
}

TEST_F(Recovery, AResumePlaysFromTheRecordedBarAdvancedToNow) {
    file.write(record(64, 30));
    auto claimed = SetDocument::claimRecovery(file, wall, AppConfig::Recovery{});
    ASSERT_TRUE(claimed);
    // The record is now 30 + 2 = 32 s old, which is 16 bars at 2 s each, so the start is at bar 64
    // + 16 = 80. The time between claim and resume has to count, or the set would start a bar
    // early.
    wall += 2;  // the analysis ends two seconds after the claim
    {
        std::lock_guard guard(stateLock);
        startsPlay = true;
    }
    skip();
    document->resume(*claimed);
    EXPECT_EQ(only<PlayerCommand::PlayFrom>(sent()), (std::vector<PlayerCommand::PlayFrom>{{80 * bar}}));
    EXPECT_EQ(document->resumes(), 1);
    EXPECT_EQ(usage->counted, (std::vector<std::string>{"playback.recovered"}));
}

TEST_F(Recovery, AResumedBarIsRoundedWithinTheSetAndOnePastTheEndResumesNothing) {
    struct Case {
        double bar;
        std::optional<double> start;
    };
    const double last = double(totalBars);
    // The age is 0, so the bar is used as recorded. In the first case last - 0.4 rounds up to
    // last, one past the last bar's index, and is held to last - 1. A bar at or past the end means
    // the set had finished: nothing starts and the record is deleted.
    for (const Case& c : {Case{last - 0.4, last - 1}, Case{last, std::nullopt}, Case{last + 3, std::nullopt}}) {
        // Puts the player back to stopped for each case, because a resume leaves a playing one
        // alone.
        setMain(false, false, 0, 120);
        file.write(record(c.bar, 0));
        skip();
        document->resume(record(c.bar, 0, 1));
        const auto starts = only<PlayerCommand::PlayFrom>(sent());
        if (c.start) {
            EXPECT_EQ(starts, (std::vector<PlayerCommand::PlayFrom>{{*c.start * bar}})) << c.bar;
        } else {
            EXPECT_TRUE(starts.empty()) << c.bar;
            EXPECT_FALSE(exists()) << c.bar;
        }
    }
}

TEST_F(Recovery, AResumeWhoseStartFailsIsStillCountedAndReportsTheFailure) {
    {
        std::lock_guard guard(stateLock);
        failStarts = true;
    }
    document->resume(record(10, 1));
    // The count is of attempts, so it is made even though the engine refuses the start.
    EXPECT_EQ(usage->counted, (std::vector<std::string>{"playback.recovered"}));
    EXPECT_TRUE(document->playbackError());
}

TEST_F(Recovery, AResumeWaitsForAPlayingPlayerToBeLeftAlone) {
    ASSERT_NE(document->ensurePlayer(), nullptr);
    setMain(true, true, 4 * bar, 120);
    file.write(record(10, 1));
    skip();
    document->resume(record(10, 1, 1));
    EXPECT_TRUE(only<PlayerCommand::PlayFrom>(sent()).empty());
    EXPECT_TRUE(exists()) << "a playing set keeps its record";
}

TEST_F(Recovery, RestoringThePlayheadMovesWithoutPlayingToAWholeBarInTheSet) {
    struct Case {
        double bar;
        double to;
    };
    ASSERT_NE(document->ensurePlayer(), nullptr);
    // Bars below the set are raised to 0, a half rounds up (12.5 gives 13), and bars past the end
    // become the last one. Comparing the whole list of commands also shows that one move is sent
    // and nothing else.
    for (const Case& c : {Case{-3, 0}, Case{12.5, 13}, Case{1e6, double(totalBars - 1)}}) {
        skip();
        document->restorePlayhead(c.bar);
        EXPECT_EQ(sent(), (std::vector<PlayerCommand>{{PlayerCommand::MoveTo{c.to * bar}}})) << c.bar;
    }
    EXPECT_TRUE(usage->starts.empty()) << "a restored playhead is no start";
}

TEST_F(DevicesFixture, RestoringThePlayheadOfAnEmptySetStartsNoEngine) {
    auto document = makeDocument(0);
    document->restorePlayhead(4);
    EXPECT_EQ(document->player(), nullptr);
    EXPECT_EQ(link->client(), nullptr);
}

TEST_F(Recovery, AQuitSnapshotAppliesOnlyToItsOwnSet) {
    const std::string path = document->fileURL().path();
    const auto folder = std::filesystem::path(path).parent_path();
    // The same file spelled with redundant path parts. The snapshot has to match by the place the
    // path leads to, not by its text.
    const auto dotted = FileUrl::fromPath((folder / "." / "sub" / ".." / "set.rvm").string());
    const QuitSnapshot snapshot{dotted, std::nullopt, TimelinePosition{16, 12}};
    EXPECT_EQ(snapshot.of(document->fileURL()), snapshot);
    EXPECT_EQ(snapshot.of(FileUrl::fromPath((folder / "other.rvm").string())), std::nullopt);

    snapshot.store(defaults);
    const auto taken = QuitSnapshot::take(defaults);
    EXPECT_EQ(taken, snapshot) << "stored as JSON data";
    EXPECT_EQ(QuitSnapshot::take(defaults), std::nullopt) << "read once";
    // Valid JSON without the set it belongs to, so it cannot be matched to a document and is
    // dropped.
    defaults.set("quitSnapshot", QByteArray("{\"playheadBar\":3}"));
    EXPECT_EQ(QuitSnapshot::take(defaults), std::nullopt) << "undecodable";

    ASSERT_NE(document->ensurePlayer(), nullptr);
    skip();
    document->restore(snapshot);
    EXPECT_EQ(document->restoredTimeline(), (TimelinePosition{16, 12}));
    EXPECT_TRUE(sent().empty()) << "without a playhead bar only the timeline is restored";
    // The playhead is rounded to a whole bar, 7.2 to 7, and sent as a move to 14 s.
    document->restore(QuitSnapshot{document->fileURL(), 7.2, std::nullopt});
    EXPECT_EQ(only<PlayerCommand::MoveTo>(sent()), (std::vector<PlayerCommand::MoveTo>{{7 * bar}}));
}

namespace {

// The last state of a lost engine: the main player at `seconds`, 128 BPM, two seconds ago.
EngineState lastState(const Uuid& id, bool sounding, double seconds, double host) {
    EnginePlayerState main;
    main.id = id;
    main.isPlaying = true;
    main.isSounding = sounding;
    main.currentTime = seconds;
    main.bpm = 128;
    EngineState state;
    state.main = main;
    state.hostTime = host - 2;
    return state;
}

}  // namespace

TEST_F(Recovery, ALossWhileStoppedOrStartingResumesNothingAndEndsThePreview) {
    // Without a state there is nothing to resume from; with one, the player was still starting.
    // The loss drops the player, so each turn makes a new one and sets the preview again.
    for (const bool hasState : {false, true}) {
        ASSERT_NE(document->ensurePlayer(), nullptr);
        document->setPreview(document->tracks().front());
        usage->counted.clear();
        skip();
        document->engineLost(hasState ? std::optional(lastState(mainID, false, 30, host)) : std::nullopt);
        EXPECT_EQ(document->player(), nullptr);
        EXPECT_EQ(document->monitor(), nullptr);
        EXPECT_EQ(document->preview(), std::nullopt);
        EXPECT_FALSE(document->isPlaying());
        EXPECT_TRUE(sent().empty()) << "nothing is sent to a lost engine, nothing resumed";
        EXPECT_EQ(usage->counted, (std::vector<std::string>{"engine.lost"}));
    }
}

TEST_F(Recovery, ALossWhileSoundingResumesFromTheBarReachedByNow) {
    ASSERT_NE(document->ensurePlayer(), nullptr);
    skip();
    // The expected 17 depends on both corrections: leaving out the 2 s gives 30 / 1.875 = 16, and
    // counting bars at the set's 120 BPM gives 32 / 2 = 16.
    document->engineLost(lastState(mainID, true, 30, host));
    // (2 s + 30 s) / (240 / 128) ≈ bar 17.07, played at the set's own tempo.
    EXPECT_EQ(only<PlayerCommand::PlayFrom>(sent()), (std::vector<PlayerCommand::PlayFrom>{{17 * bar}}));
    EXPECT_NE(document->player(), nullptr) << "a new main player";
    EXPECT_EQ(usage->counted, (std::vector<std::string>{"engine.lost", "playback.recovered"}));
}

TEST_F(Recovery, TheFourthLossInARowIsNotResumed) {
    {
        std::lock_guard guard(stateLock);
        startsPlay = true;
    }
    // Passes a count of 3 straight to the document, since claimRecovery takes a record with 2 at
    // most. The count carries over to a later engine loss, which is what stops an engine that
    // keeps dying from being restarted without end.
    document->resume(record(10, 0, 3));
    ASSERT_EQ(document->resumes(), 3);
    skip();
    document->engineLost(lastState(mainID, true, 30, host));
    EXPECT_TRUE(only<PlayerCommand::PlayFrom>(sent()).empty());
    EXPECT_EQ(document->player(), nullptr);
}

TEST_F(Recovery, AnAdoptedPlayerIsSentNothingUntilTheQueueEnds) {
    std::vector<Uuid> ids;
    auto tracks = document->tracks();
    for (Track& track : tracks) {
        track.status = Track::Status::reading();
        ids.push_back(track.id());
    }
    document->setTracks(tracks);
    document->process(ids);  // reads the (missing) files in the background
    document->adopt(connectedPlayer(mainID));
    // Set after the adoption, so only what the two edits below send is counted.
    skip();
    document->setTempo(126, false);
    mix.setSwapsHighs(!mix.swapsHighs());
    EXPECT_TRUE(sent().empty());
    ASSERT_TRUE(AppTest::processUntil([&] { return document->pendingCount() == 0 && !document->holdsLayout(); }));
    const auto after = requestsFrom(mark);
    // The tempo and mix changes made during the wait are gathered into one load and one show once
    // the queue is empty, instead of one for each edit or finished track.
    EXPECT_EQ(only<PlayerCommand::Load>(commandsIn(after)).size(), 1u);
    EXPECT_EQ(onlyRequests<EngineRequest::Show>(after).size(), 1u);
}
