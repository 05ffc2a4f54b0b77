/*
 * Checks when an open set document writes its set file and when it must leave it alone, and how a
 * missing tempo is filled in. Time comes from the fixture's clock: a test changes the document,
 * advances the clock past or just short of the one second save delay, and waits with fileSettled
 * before it looks at the file. An unchanged identity shows that nothing was written, while
 * decoding the file shows what was.
 */
#include "DocumentFixture.h"

#include <QUndoGroup>

namespace {

using SavingTest = DocumentFixture;

// A set of one track at 120 BPM on a file that exists.
SetFile oneTrackSet(const FileUrl& file) {
    SetFile set;
    // With a stored tempo the end of the first analysis pass has no automatic tempo to fix, so
    // opening the set causes no save that would upset the identity checks.
    set.bpm = 120;
    set.entries.push_back(DocumentFixture::entry(file));
    return set;
}

}  // namespace

TEST_F(SavingTest, OpeningAndClosingUnchangedWritesNothing) {
    const FileUrl url = writeSet(oneTrackSet(kicks(120, "a")));
    const auto before = identity(url.path());
    {
        SetDocument never(url, setup());
        never.close();  // never started: its empty present state must not reach the file
    }
    SetDocument document(url, setup());
    document.start();
    ASSERT_TRUE(settle(document));
    // Runs well past the save delay, so a save wrongly planned while opening would show up.
    clock.advance(5);
    document.close();
    EXPECT_EQ(identity(url.path()), before);
}

TEST_F(SavingTest, OneWriteOneDelayAfterTheLastChange) {
    const FileUrl url = writeSet(oneTrackSet(kicks(120, "a")));
    SetDocument document(url, setup());
    document.start();
    ASSERT_TRUE(settle(document));
    const auto before = identity(url.path());

    document.setTempo(130, false);
    clock.advance(0.5);
    document.setTempo(131, false);
    // Now 1.49 s after the first change but only 0.99 s after the second: a delay that was not
    // restarted by the second change would already have written.
    clock.advance(0.99);
    ASSERT_TRUE(fileSettled(document));
    EXPECT_EQ(identity(url.path()), before) << "written before the delay after the last change";
    // Completes the full second after the last change, so the save falls due exactly here.
    clock.advance(0.01);
    ASSERT_TRUE(fileSettled(document));
    const auto written = identity(url.path());
    EXPECT_NE(written, before);
    EXPECT_EQ(SetFile::decode(Files::readAll(url.path())).bpm, 131.0);
    clock.advance(5);
    ASSERT_TRUE(fileSettled(document));
    EXPECT_EQ(identity(url.path()), written) << "written more than once";
}

TEST_F(SavingTest, AChangeAndBackWithinTheDelayWritesNothing) {
    const FileUrl url = writeSet(oneTrackSet(kicks(120, "a")));
    SetDocument document(url, setup());
    document.start();
    ASSERT_TRUE(settle(document));
    const auto before = identity(url.path());
    document.setTempo(130, false);
    clock.advance(0.5);
    // Back at the stored tempo before the save is due, so there is no difference left to write
    // when the delay ends.
    document.setTempo(120, false);
    clock.advance(3);
    ASSERT_TRUE(fileSettled(document));
    EXPECT_EQ(identity(url.path()), before);
}

TEST_F(SavingTest, AFailedSaveKeepsItsErrorUntilClearedWhileTheNextChangeSavesEverything) {
    const FileUrl url = writeSet(oneTrackSet(kicks(120, "a")));
    SetDocument document(url, setup());
    document.start();
    ASSERT_TRUE(settle(document));

    // The set made read-only: nothing can be written, not even as root, and while the window
    // holds the change no copy of it is made anywhere.
    const SetFile before = SetFile::decode(Files::readAll(url.path()));
    ASSERT_EQ(::chmod(url.path().c_str(), 0444), 0);
    document.setTempo(130, false);
    clock.advance(1);
    ASSERT_TRUE(fileSettled(document));
    ASSERT_TRUE(document.saveError().has_value());
    EXPECT_FALSE(document.saveError()->isEmpty());
    EXPECT_EQ(SetFile::decode(Files::readAll(url.path())), before);
    // Counts through the whole private home, not just the set's folder, so a copy put elsewhere in
    // it is found too.
    std::size_t sets = 0;
    for (const auto& each : std::filesystem::recursive_directory_iterator(home.path()))
        if (each.path().extension() == ".rvm") ++sets;
    EXPECT_EQ(sets, 1u) << "a copy made while the window holds the change";

    ASSERT_EQ(::chmod(url.path().c_str(), 0644), 0);
    // The new change triggers the next save, which writes the whole current state and not only
    // this change.
    document.setTempo(140, false);
    clock.advance(1);
    ASSERT_TRUE(fileSettled(document));
    const SetFile written = SetFile::decode(Files::readAll(url.path()));
    EXPECT_EQ(written, document.current());
    EXPECT_EQ(written.bpm, 140.0);
    EXPECT_TRUE(document.saveError().has_value()) << "a success does not clear the error";
    document.clearSaveError();
    EXPECT_FALSE(document.saveError().has_value());
}

TEST_F(SavingTest, APassEndingAfterCloseChangesMemoryOnly) {
    SetFile set;  // automatic tempo: the end of the pass would fix it and save
    set.entries.push_back(entry(kicks(120, "a")));
    const FileUrl url = writeSet(set);

    // Holds the analysis back, so that the pass is certain to be unfinished when the document
    // closes.
    AnalysisGate gate;
    const SetDocument::Setup gated = gate.gated(setup());
    QUndoGroup group;
    SetDocument document(url, gated);
    document.setUndoGroup(&group);
    auto player = std::make_shared<RecordingPlayer>();
    document.start();
    document.setPlayer(player);
    // Closing earlier could come before the analysis was even asked for, and then no pass would
    // end after the close.
    ASSERT_TRUE(AppTest::processUntil([&] { return gate.asked(); }, 20));
    const auto before = identity(url.path());

    document.close();
    ASSERT_FALSE(player->commands.empty());
    EXPECT_TRUE(std::holds_alternative<PlayerCommand::Pause>(player->commands.back().value)) << "paused at close";
    // Drops what was sent up to the close, so the last check sees only commands sent afterwards.
    player->commands.clear();
    gate.open();
    ASSERT_TRUE(settle(document));
    clock.advance(5);

    EXPECT_EQ(document.tracks().front().status, Track::Status::ready());
    EXPECT_EQ(document.tempo(), 120.0) << "memory follows the result";
    EXPECT_EQ(identity(url.path()), before) << "written after close";
    EXPECT_TRUE(group.stacks().isEmpty());
    EXPECT_TRUE(player->commands.empty());
}

TEST_F(SavingTest, TheTempoIsAutomaticWithoutAValidStoredOne) {
    for (const double stored : {0.0, -5.0}) {
        SetFile set;
        set.bpm = stored;
        // Never started: the stored tempo is already judged when the constructor reads the file,
        // and zero or less counts as none.
        SetDocument document(writeSet(set), setup());
        EXPECT_EQ(document.saved().bpm, std::nullopt) << stored;
    }
}

TEST_F(SavingTest, AnAutomaticTempoPlansAtTheEmptySetTempoThenAtTheMedian) {
    SetFile set;
    for (const double bpm : {120.0, 126.0, 128.0})
        set.entries.push_back(entry(kicks(bpm, "k" + std::to_string(int(bpm)))));
    const FileUrl url = writeSet(set);
    SetDocument document(url, setup());
    document.start();
    // Nothing is analysed yet, so the layout uses 124 as a stand-by while tempo() stays empty.
    EXPECT_DOUBLE_EQ(document.layout().bpm, 124.0);
    EXPECT_EQ(document.tempo(), std::nullopt);
    ASSERT_TRUE(settle(document));
    // The middle one of 120, 126 and 128; their mean would be about 124.7.
    EXPECT_EQ(document.medianTempo(), 126.0);
    EXPECT_DOUBLE_EQ(document.layout().bpm, 126.0);
    EXPECT_EQ(document.tempo(), 126.0) << "fixed once nothing is pending";
    // Fixing the automatic tempo counts as a change, so it is saved after the usual delay without
    // any action by the user.
    clock.advance(1);
    ASSERT_TRUE(fileSettled(document));
    EXPECT_EQ(SetFile::decode(Files::readAll(url.path())).bpm, 126.0);
}

TEST_F(SavingTest, OpeningFailsOnAFileThatIsNoSet) {
    Files::writeAtomically(path("bad.rvm"), "not json");
    // The constructor itself throws, both for content that can't be parsed and for a path with no
    // file, so there is no half-open document to start or close.
    EXPECT_ANY_THROW(SetDocument(FileUrl::fromPath(path("bad.rvm").string()), setup()));
    EXPECT_ANY_THROW(SetDocument(FileUrl::fromPath(path("missing.rvm").string()), setup()));
}
