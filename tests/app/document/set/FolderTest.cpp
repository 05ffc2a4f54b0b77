/*
 * Checks how a set that follows a folder keeps its track list in step with the files on disk: what
 * joins and in which order, what leaves, and what is held back. The tests fill a folder in the
 * private home with dated kick files, start a SetDocument on a set that follows it, then change
 * the disk and run the event loop until the track list shows the change or a time limit passes.
 * File age matters, since a recently modified file has to settle before it joins. Playback matters
 * too, since the track being heard outlives its file until the player stops.
 */
#include "DocumentFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A followed folder in the private home, filled with kick files dated in the past.
struct FolderTest : DocumentFixture {
    // Initialised after the DocumentFixture base, whose path() it calls, and before the
    // constructor body that creates the directory.
    std::filesystem::path folder = path("Followed");

    FolderTest() { std::filesystem::create_directories(folder); }

    // Puts a kick file at `relative` inside the folder, modified `age` seconds ago.
    FileUrl put(const std::string& relative, double age = 10) {
        const std::filesystem::path target = folder / relative;
        std::filesystem::create_directories(target.parent_path());
        // The file is written in full under a source- name and then renamed, so the target name
        // appears with its whole content.
        const FileUrl made = kicks(124, "source-" + target.stem().string());
        std::filesystem::rename(made.path(), target);
        date(target, age);
        return FileUrl::fromPath(target.string());
    }

    // Returns void because ASSERT_EQ can be used only in a function that does. The age is cut to
    // whole seconds, so 1.9 counts as 1.
    static void date(const std::filesystem::path& file, double age) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const auto seconds = std::int64_t(age);
        timespec when{now.tv_sec - seconds, now.tv_nsec};
        // utimensat takes the access time first and the modification time second; both get the
        // same value.
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    // The given files are entries the set already lists before it starts; with none, its tracks
    // can come only from the folder.
    FileUrl followedSet(const std::vector<FileUrl>& files = {}) {
        SetFile set;
        SetFolder followed;
        followed.url = FileUrl::fromPath(folder.string(), true);
        set.folder = followed;
        for (const FileUrl& file : files) set.entries.push_back(entry(file));
        return writeSet(set);
    }

    static std::vector<std::string> names(const SetDocument& document) {
        std::vector<std::string> shown;
        for (const Track& track : document.tracks())
            shown.push_back(std::filesystem::path(track.entry.file.path()).filename().string());
        return shown;
    }
};

}  // namespace

TEST_F(FolderTest, NewFilesAreAppendedInScannerOrderAndAnalysed) {
    const FileUrl first = put("a.wav");
    SetDocument document(followedSet({first}), setup());
    document.start();
    ASSERT_TRUE(settle(document));
    ASSERT_EQ(names(document), std::vector<std::string>{"a.wav"});

    // Created out of name order, so the expected a, b, c, d cannot simply be the order of
    // creation.
    put("c.wav");
    put("b.wav");
    put("Sub/d.wav");
    // Seen within the watch's latency (and a busy machine's delays), not only at a later scan.
    const double seen = AppConfig::current().library.watchLatency + Fixtures::busyMachineSeconds;
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 4; }, seen)) << names(document).size();
    EXPECT_EQ(names(document), (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "d.wav"}));
    ASSERT_TRUE(settle(document));
    for (const Track& track : document.tracks()) EXPECT_EQ(track.status, Track::Status::ready());
    // Tracks that join from the folder leave no step on the undo stack.
    EXPECT_EQ(document.undoStack()->count(), 0);

    // Files in a folder made after the start are watched too.
    put("Later/e.wav");
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 5; }, seen));
    document.close();
}

TEST_F(FolderTest, DeletedFilesLeaveWhileStoppedButNotAllAtOnce) {
    const FileUrl a = put("a.wav"), b = put("b.wav"), c = put("c.wav");
    SetDocument document(followedSet({a, b, c}), setup());
    document.start();
    ASSERT_TRUE(settle(document));
    // Selects one track that stays and one about to be deleted, to show that a leaving track also
    // leaves the selection.
    document.setSelection({document.tracks()[0].id(), document.tracks()[1].id()});
    const Uuid kept = document.tracks()[0].id();

    std::filesystem::remove(b.path());
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 2; }, 5));
    EXPECT_EQ(names(document), (std::vector<std::string>{"a.wav", "c.wav"}));
    EXPECT_EQ(document.selection(), std::set<Uuid>{kept});
    EXPECT_EQ(document.undoStack()->count(), 0);

    // Every file gone reads as an unmounted drive: nothing leaves.
    std::filesystem::remove(a.path());
    std::filesystem::remove(c.path());
    // The condition is never true, so the event loop runs for the full 0.6 s, giving a wrong
    // removal time to show.
    AppTest::processUntil([] { return false; }, 0.6);
    EXPECT_EQ(document.tracks().size(), 2u);

    // Renaming the followed folder keeps every track.
    std::filesystem::rename(folder, path("Renamed"));
    AppTest::processUntil([] { return false; }, 0.6);
    EXPECT_EQ(document.tracks().size(), 2u);
    document.close();
}

TEST_F(FolderTest, AFolderSetAnalysedWhileStoppedIsOrderedOnce) {
    // Starts without entries, so both tracks arrive through the folder and are analysed with no
    // player set.
    SetDocument document(followedSet(), setup());
    document.start();
    put("a.wav");
    put("b.wav");
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 2; }, 5));
    ASSERT_TRUE(settle(document));
    ASSERT_TRUE(document.folder().has_value());
    EXPECT_TRUE(document.folder()->isOrdered);
    document.close();
}

TEST_F(FolderTest, AFileStillBeingWrittenJoinsAfterTheSettleTime) {
    SetDocument::Setup made = setup();
    made.sleep = SetDocument::Setup::standard().sleep;  // the one test that waits
    const FileUrl a = put("a.wav");
    // One second old is still within the settle time, whereas put()'s default of ten seconds is
    // past it. At the check half a second later the file is about 1.5 s old and must still be
    // absent.
    put("fresh.wav", 1);
    SetDocument document(followedSet({a}), made);
    document.start();
    AppTest::processUntil([] { return false; }, 0.5);
    EXPECT_EQ(names(document), std::vector<std::string>{"a.wav"}) << "still settling";
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 2; }, 5));
    EXPECT_EQ(names(document), (std::vector<std::string>{"a.wav", "fresh.wav"}));
    document.close();
}

TEST_F(FolderTest, AFileRemovedByHandStaysOutUntilItIsDeleted) {
    const FileUrl a = put("a.wav"), b = put("b.wav");
    SetDocument document(followedSet({a, b}), setup());
    QUndoGroup group;
    document.start();
    document.setUndoGroup(&group);
    ASSERT_TRUE(settle(document));
    document.remove({document.tracks()[1].id()});
    // Removing a track by hand records its file as excluded, because the file itself is still in
    // the folder.
    ASSERT_EQ(document.folder()->excluded.size(), 1u);

    // A new file makes the document look at the folder again while b.wav is still there; without
    // the exclusion the list would grow to three.
    put("c.wav");
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 2; }, 5));
    EXPECT_EQ(names(document), (std::vector<std::string>{"a.wav", "c.wav"}));

    std::filesystem::remove(b.path());
    // The exclusion has to be seen to clear before b.wav is put back, otherwise the deletion could
    // go unnoticed and the new file would stay excluded.
    ASSERT_TRUE(AppTest::processUntil([&] { return document.folder()->excluded.empty(); }, 5));
    put("b.wav");
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 3; }, 5));
    document.close();
}

namespace {

// A main player that plays at a fixed bar until told to stop.
class PlayingPlayer final : public DocumentPlayer {
public:
    bool playing = true;
    double bar = 1;
    // Commands are dropped, so nothing the document sends changes what this player reports; the
    // test stops it by clearing `playing`.
    void send(const PlayerCommand&) override {}
    void setShow(const std::shared_ptr<const ShowTimeline>&) override {}
    bool isPlaying() const override { return playing; }
    double currentBar() override { return bar; }
};

}  // namespace

TEST_F(FolderTest, TheTrackNowPlayingStaysUntilPlaybackStopsAndIsNotOrdered) {
    const FileUrl a = put("a.wav"), b = put("b.wav"), c = put("c.wav");
    SetDocument document(followedSet({a, b, c}), setup());
    document.start();
    auto player = std::make_shared<PlayingPlayer>();
    document.setPlayer(player);
    // Makes the document read the player's state before the analysis settles, so the ordering
    // decision falls during playback.
    document.refreshTransport();
    ASSERT_TRUE(document.isPlaying());
    ASSERT_TRUE(settle(document));
    EXPECT_TRUE(document.folder()->isOrdered) << "decided while playing";
    EXPECT_EQ(names(document), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"})) << "and never ordered";

    // Bar 1 lies in a.wav, so of the two deleted files only c.wav may leave now. b.wav stays on
    // disk, which keeps this apart from the case where every file is gone.
    std::filesystem::remove(a.path());
    std::filesystem::remove(c.path());
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 2; }, 5));
    EXPECT_EQ(names(document), (std::vector<std::string>{"a.wav", "b.wav"})) << "the playing track is held";

    player->playing = false;
    // Once the document learns that playback has stopped, the held a.wav leaves as well.
    document.refreshTransport();
    ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 1; }, 5));
    EXPECT_EQ(names(document), std::vector<std::string>{"b.wav"});
    document.close();
}
