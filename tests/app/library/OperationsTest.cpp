// The library's file operations: new sets and groups, renaming, moving, ungrouping and
// trashing, with the open documents following their files.
#include "LibraryFixture.h"

#include <sys/stat.h>

// Each test starts with Alpha.rvm as the one set on disk and a model that has loaded it. A test
// that needs another set playing or browsed loads or browses it itself, then calls settle() before
// looking at the documents.
struct LibraryOperations : LibraryFixture {
    FileUrl alpha;
    std::unique_ptr<SetLibraryModel> model;

    // The set has to be on disk before start(), because start-up picks the loaded set from what it
    // finds there. The fatal check keeps a test body from running, and from dereferencing
    // loaded(), when nothing was loaded.
    void SetUp() override {
        alpha = writeSet("Alpha.rvm");
        model = start();
        ASSERT_NE(model->loaded(), nullptr);
    }

    bool exists(const std::string& relative) const { return std::filesystem::exists(path(relative)); }
    // Runs the event loop until the sets asked for are read and shown.
    void settle() { ASSERT_TRUE(settled(*model)); }
};

TEST_F(LibraryOperations, ANewSetIsWrittenUnderAFreeNameAndBrowsed) {
    const FileUrl group = makeGroup("Group");
    model->createSet(group);
    settle();
    // The new set arrives through the event loop, so browsed() is looked at only after settle().
    ASSERT_NE(model->browsed(), nullptr);
    EXPECT_NE(model->browsed(), model->loaded()) << "the loaded set stays";
    const FileUrl made = model->browsed()->fileURL();
    EXPECT_TRUE(made.deletingLastPathComponent().isSameFile(group));
    EXPECT_EQ(made.pathExtension(), "rvm");
    EXPECT_TRUE(std::filesystem::exists(made.path()));
    // The listing already shows it.
    ASSERT_EQ(model->items().size(), 2u);
    // The two top-level items are Alpha.rvm and Group. The one with children is expected at index
    // 0, so this also fixes that the group is listed ahead of the set. The assertion guards the
    // dereference below.
    ASSERT_TRUE(model->items()[0].children);
    EXPECT_EQ(model->items()[0].children->size(), 1u);

    // A folder that does not exist: an error, nothing browsed anew.
    model->createSet(url("Missing", true));
    settle();
    EXPECT_TRUE(model->error());
    // The failed call must leave the earlier browsed document in place rather than clear it.
    EXPECT_TRUE(model->browsed()->fileURL().isSameFile(made));
}

TEST_F(LibraryOperations, NewGroupsAreNumbered) {
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        // The group is returned by the call itself, so no settle() is needed. The first free name
        // carries no number and the second starts at 2, which gives "New Group", "New Group 2",
        // "New Group 3".
        const auto group = model->createGroup(folder);
        ASSERT_TRUE(group);
        EXPECT_TRUE(group->children && group->children->empty());
        made.push_back(group->url.lastPathComponent());
    }
    EXPECT_EQ(made, (std::vector<std::string>{"New Group", "New Group 2", "New Group 3"}));
    EXPECT_FALSE(model->error());
    // A failure shows in two ways: the returned optional is empty and error() is set. The check
    // before it makes sure the error comes from this call and not from the three good ones.
    EXPECT_FALSE(model->createGroup(url("Missing", true)));
    EXPECT_TRUE(model->error());
}

TEST_F(LibraryOperations, RenamingTrimsRefusesBadNamesAndReportsTakenOnes) {
    const FileUrl upper = writeSet("Upper.RVM");
    writeSet("Taken.RVM");
    // "  .x " is refused only if trimming comes before the test for a leading dot, since it
    // becomes ".x". The empty name and the one of three spaces both end up empty.
    for (const char* name : {"  .x ", "", "   ", ".hidden", "a/b", "a:b"}) {
        // Cleared in every round, so that the message checked below comes from this round's name.
        model->setError(std::nullopt);
        model->rename(upper, QString::fromUtf8(name));
        // The message quotes the name as it was typed, with its spaces, not the trimmed form.
        EXPECT_EQ(model->error(), QStringLiteral("“%1” can't be used as a name.").arg(QString::fromUtf8(name)));
        EXPECT_TRUE(exists("Upper.RVM"));
    }
    model->setError(std::nullopt);
    model->rename(upper, QStringLiteral("  Night Drive \n"));
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(exists("Night Drive.RVM")) << "trimmed, keeping the extension as written";

    // The target path exists here because it is the file itself, which must not be mistaken for a
    // name taken by another file.
    model->rename(url("Night Drive.RVM"), QStringLiteral("Night Drive"));
    EXPECT_FALSE(model->error()) << "the present name changes nothing";
    // The extension is kept, so the target is Taken.RVM, which was written above. The set must
    // stay under its old name and Taken.RVM must not be replaced.
    model->rename(url("Night Drive.RVM"), QStringLiteral("Taken"));
    EXPECT_TRUE(model->error()) << "a taken name is the file system's failure";
    EXPECT_TRUE(exists("Night Drive.RVM"));
}

TEST_F(LibraryOperations, MovingFindsFreeNamesAndRefusesAGroupIntoItself) {
    const FileUrl group = makeGroup("Deep");
    writeSet("Deep/Mix.RVM");
    const FileUrl mix = writeSet("Mix.RVM");
    EXPECT_TRUE(model->move({mix}, group));
    EXPECT_TRUE(exists("Deep/Mix 2.RVM")) << "numbered beside its namesake, keeping the extension's case";
    EXPECT_FALSE(model->error());

    // Already there: nothing moves, nothing is reported.
    EXPECT_TRUE(model->move({url("Deep/Mix.RVM")}, group));
    EXPECT_TRUE(exists("Deep/Mix.RVM"));
    EXPECT_FALSE(model->error());

    // Into itself or its own child; entries before it in the same move have moved.
    const FileUrl inner = makeGroup("Deep/Inner");
    const FileUrl single = writeSet("Single.rvm");
    for (const FileUrl& target : {group, inner}) {
        model->setError(std::nullopt);
        // In the first round Single.rvm goes into Deep, then Deep into Deep is refused. In the
        // second, Deep/Single.rvm goes on into Deep/Inner, then Deep into its own child is
        // refused. The error does not undo the entry moved before it.
        model->move({target == group ? single : url("Deep/Single.rvm"), group}, target);
        EXPECT_EQ(model->error(), QStringLiteral("A group can't go inside itself."));
    }
    // Holds only if both rounds moved the set before they reached the refused group.
    EXPECT_TRUE(exists("Deep/Inner/Single.rvm"));
    EXPECT_TRUE(exists("Deep/Inner"));

    // Nothing in the library to move.
    EXPECT_FALSE(model->move({FileUrl::fromPath((home.path() / "x.rvm").string())}, group));
}

TEST_F(LibraryOperations, MovingTheGroupOfThePlayingSetKeepsPlayingAndFollows) {
    writeSet("Crate/Live.rvm");
    const FileUrl crate = url("Crate", true);
    model->load(url("Crate/Live.rvm"), false);
    settle();
    // Kept to compare identity: the same document object must survive the move, because closing
    // and reloading the set would interrupt playback.
    SetDocument* const live = model->loaded();
    const auto player = play(*live);
    const FileUrl target = makeGroup("Shows");

    // Only the group is named, yet the document inside it must change from Crate/Live.rvm to
    // Shows/Crate/Live.rvm, and the remembered last set with it.
    model->move({crate}, target);
    EXPECT_FALSE(model->error());
    EXPECT_EQ(model->loaded(), live);
    EXPECT_FALSE(live->isClosed());
    EXPECT_TRUE(live->isPlaying());
    // Playing at the end is not enough, as a pause followed by a resume would look the same. The
    // player's commands show that none was sent.
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 0u);
    EXPECT_TRUE(live->fileURL().isSameFile(url("Shows/Crate/Live.rvm")));
    EXPECT_EQ(lastSet(), QString::fromStdString(path("Shows/Crate/Live.rvm").string()));

    model->rename(url("Shows/Crate", true), QStringLiteral("Box"));
    EXPECT_TRUE(live->fileURL().isSameFile(url("Shows/Box/Live.rvm")));
    EXPECT_EQ(lastSet(), QString::fromStdString(path("Shows/Box/Live.rvm").string()));

    // The document saves to its new place.
    live->setTempo(128.0);
    ASSERT_TRUE(savedNow(*live));
    EXPECT_EQ(SetFile::decode(Files::readAll(path("Shows/Box/Live.rvm"))).bpm, 128.0);
    // A save to the old path would have brought the folder back, so this is checked after the
    // save.
    EXPECT_FALSE(exists("Crate"));
}

// Another program (a file manager, a sync tool) renames or moves the loaded set in the sets
// folder: the document follows it, the next start opens it there, and nothing is made at its
// old name.
TEST_F(LibraryOperations, TheLoadedSetMovedByAnotherProgramIsFollowedAndRemembered) {
    writeSet("Crate/Live.rvm");
    makeGroup("Shows");
    model->load(url("Crate/Live.rvm"), false);
    settle();
    SetDocument* const live = model->loaded();
    // Goes straight to the file system, past the model, so only the watch on the folder can report
    // it. Folder and name change in one step, which means the document can't be found again by its
    // name.
    std::filesystem::rename(path("Crate/Live.rvm"), path("Shows/Renamed.rvm"));
    ASSERT_TRUE(AppTest::processUntil([&] { return live->fileURL().isSameFile(url("Shows/Renamed.rvm")); }, 10))
        << "followed once the watch sees it";
    EXPECT_EQ(lastSet(), QString::fromStdString(path("Shows/Renamed.rvm").string()));
    live->setTempo(128.0);
    ASSERT_TRUE(savedNow(*live));
    EXPECT_EQ(SetFile::decode(Files::readAll(path("Shows/Renamed.rvm"))).bpm, 128.0);
    // Checked after the save, which would have made the file again had the document kept its old
    // path.
    EXPECT_FALSE(exists("Crate/Live.rvm"));
}

TEST_F(LibraryOperations, ContainsIsTrueOnlyBelowTheSetsFolder) {
    // The cases turn on whole path components after ".." is resolved. root + "2/Set.rvm" begins
    // with the same characters but lies in a sibling folder, "/A/../Set.rvm" comes down to a set
    // in the root, and "/A/.." is the root itself, which does not count as below it. No folder A
    // exists, so the answer can't depend on the disk.
    const std::string root = folder.path();
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {root, false},
        {root + "/", false},
        {root + "2", false},
        {root + "2/Set.rvm", false},
        {root + "/Set.rvm", true},
        {root + "/A/B/C/Set.rvm", true},
        {root + "/A/../Set.rvm", true},
        {root + "/A/..", false},
        {root + "/../Other/Set.rvm", false},
    };
    for (const auto& c : cases) EXPECT_EQ(model->contains(FileUrl::fromPath(c.path)), c.inside) << c.path;
}

TEST_F(LibraryOperations, TheLoadedSetFromOutsideIsCopiedIntoAGroup) {
    const auto outside = home.path() / "Gig.rvm";
    // Placed in the home folder beside the sets folder, so the library doesn't contain it.
    Files::writeAtomically(outside, SetFile{}.encoded());
    // Takes the name Gig.rvm in the group, which forces the copy to become Gig 2.rvm.
    writeSet("Crate/Gig.rvm");
    const FileUrl crate = url("Crate", true);
    model->load(FileUrl::fromPath(outside.string()), false);
    settle();
    SetDocument* const gig = model->loaded();
    gig->setTempo(100.0);  // not saved yet: the copy takes it

    // No url is listed: the last argument alone brings the loaded set along. The copy is finished
    // later, so the wait below watches for the document to change over to its new file.
    EXPECT_TRUE(model->move({}, crate, true));
    ASSERT_TRUE(AppTest::processUntil([&] { return gig->fileURL().isSameFile(url("Crate/Gig 2.rvm")); }, 30));
    EXPECT_TRUE(std::filesystem::exists(outside)) << "the outside file stays";
    EXPECT_EQ(SetFile::decode(Files::readAll(outside)).bpm, 100.0) << "the outside file is saved first";
    EXPECT_TRUE(gig->fileURL().isSameFile(url("Crate/Gig 2.rvm")));
    // The unsaved tempo has to be in both files: it is saved to the outside file, and the copy
    // carries it too.
    EXPECT_EQ(SetFile::decode(Files::readAll(path("Crate/Gig 2.rvm"))).bpm, 100.0);
    EXPECT_EQ(lastSet(), QString::fromStdString(path("Crate/Gig 2.rvm").string()));
}

TEST_F(LibraryOperations, UngroupingDissolvesInnerGroupsFirst) {
    writeSet("Outer/Inner/Deep.rvm");
    writeSet("Outer/Top.rvm");
    writeSet("Top.rvm");
    // A file that is not a set must neither stop Outer from being dissolved nor cause an error.
    Files::writeAtomically(path("Outer/.hidden"), "x");
    model->load(url("Outer/Inner/Deep.rvm"), false);
    settle();
    SetDocument* const deep = model->loaded();

    // Outer is listed before Inner on purpose. Were it dissolved first, Inner would have left the
    // path Outer/Inner that the next entry names. The url outside the library is passed over
    // without an error.
    model->ungroup({url("Outer", true), url("Outer/Inner", true), FileUrl::fromPath("/tmp/not-in-library", true)});
    EXPECT_FALSE(model->error());
    // Deep.rvm climbs two levels to the top. Outer's Top.rvm meets the one already there and
    // becomes "Top 2.rvm".
    EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"Alpha.rvm", "Deep.rvm", "Top 2.rvm", "Top.rvm"}));
    EXPECT_TRUE(deep->fileURL().isSameFile(url("Deep.rvm")));
    EXPECT_EQ(lastSet(), QString::fromStdString(path("Deep.rvm").string()));
    // Two separate entries: Inner went to the trash by itself, not inside Outer.
    EXPECT_EQ(trashed(), (std::vector<std::string>{"Inner", "Outer"}));
}

TEST_F(LibraryOperations, TrashingTheLoadedSetLoadsAnotherAndTheBrowsedOneShowsTheLoaded) {
    const FileUrl beta = writeSet("Beta.rvm");
    const FileUrl gamma = writeSet("Gamma.rvm");
    SetDocument* const first = model->loaded();
    model->browse(gamma);
    settle();
    // Used only for comparing after the trash, since the document behind it may be gone by then.
    SetDocument* const browsed = model->browsed();

    // Only the browsed set: the track list shows the loaded set again.
    model->trash({gamma});
    ASSERT_TRUE(AppTest::processUntil([&] { return model->browsed() != browsed; }, 30));
    EXPECT_EQ(model->browsed(), first);
    EXPECT_EQ(model->loaded(), first);

    // The loaded set: the first remaining set loads.
    model->trash({alpha});
    ASSERT_TRUE(AppTest::processUntil([&] { return model->loaded() != first; }, 30));
    // A null loaded() also ends the wait above, so it is ruled out before the dereference. With
    // Gamma trashed earlier, Beta is the only set left to load.
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(beta));
    EXPECT_EQ(trashed(), (std::vector<std::string>{"Alpha.rvm", "Gamma.rvm"}));

    // The last one: a new set takes its place.
    SetDocument* const last = model->loaded();
    model->trash({beta});
    ASSERT_TRUE(AppTest::processUntil([&] { return model->loaded() != last; }, 30));
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_FALSE(model->loaded()->fileURL().isSameFile(beta));
    // The replacement is a real file in the folder, not just a document in memory.
    EXPECT_TRUE(std::filesystem::exists(model->loaded()->fileURL().path()));

    // A set that is gone already.
    model->trash({url("Gone.rvm")});
    // The failure is reported through the event loop, so it is waited for rather than read right
    // after the call.
    EXPECT_TRUE(AppTest::processUntil([&] { return model->error().has_value(); }, 30));
}

TEST_F(LibraryOperations, TrashingSavesOpenDocumentsFirst) {
    const FileUrl beta = writeSet("Beta.rvm");
    model->browse(beta);
    settle();
    // Two different tempos, so that a document saved to the other one's file would show.
    model->loaded()->setTempo(90.0);
    model->browsed()->setTempo(91.0);
    // An empty list trashes nothing, which leaves just the saving that comes before it. Both saves
    // must be under way when the call returns, or the wait below could end before they begin.
    model->trash({});
    ASSERT_TRUE(AppTest::processUntil(
        [&] { return !model->loaded()->isBusyWithFile() && !model->browsed()->isBusyWithFile(); }, 30));
    EXPECT_EQ(SetFile::decode(Files::readAll(alpha.path())).bpm, 90.0);
    EXPECT_EQ(SetFile::decode(Files::readAll(beta.path())).bpm, 91.0);
}

TEST_F(LibraryOperations, ATrashedSetWhoseSaveFailedIsNotWrittenBack) {
    // The set file is made read-only: saving it fails (for root too: it keeps what it holds).
    writeSet("Linked.rvm");
    model->load(url("Linked.rvm"), false);
    settle();
    SetDocument* const linked = model->loaded();
    ASSERT_TRUE(linked->fileURL().isSameFile(url("Linked.rvm")));
    // Replacing the permissions drops every write bit, where adding to them would leave the file
    // writable.
    std::filesystem::permissions(path("Linked.rvm"), std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
    linked->setTempo(99.0);
    // The document goes once it is closed; what it showed is kept here.
    bool failureShown = false;
    // Once true it stays true, so an error that is cleared again before the document closes still
    // counts. The lambda reads the document only while that document is sending the signal.
    QObject::connect(linked, &SetDocument::saveErrorChanged, [&] { failureShown = failureShown || linked->saveError(); });

    model->trash({url("Linked.rvm")});
    ASSERT_TRUE(AppTest::processUntil([&] { return model->loaded() != linked; }, 30));
    EXPECT_TRUE(failureShown) << "the failed save shows on the document";
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(alpha));
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as the set being back.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("Linked.rvm"))))
        << "closing the document brought the trashed set back";
}

TEST_F(LibraryOperations, ResolvingAnAddAppendsTheChosenTracks) {
    const FileUrl beta = writeSet("Beta.rvm");
    std::vector<Track> tracks;
    for (const char* file : {"/music/a.wav", "/music/b.wav", "/music/c.wav"})
        tracks.push_back(Track::reading(DocumentFixture::entry(FileUrl::fromPath(file))));
    // Built anew for each use, because resolving takes the pending add away. Tracks a, b and c are
    // offered and b's id is the one singled out.
    const auto pending = [&] {
        return SetLibraryModel::PendingAdd{beta, PendingImport{tracks, {tracks[1].id()}, std::nullopt, {}}};
    };
    // Reads the file on every call. Beta is neither loaded nor browsed, so the disk is the only
    // place where the add can be seen.
    const auto files = [&] {
        std::vector<std::string> found;
        for (const SetEntry& entry : SetFile::decode(Files::readAll(beta.path())).entries)
            found.push_back(entry.file.path());
        return found;
    };
    model->resolveAdd(true);  // nothing pending
    EXPECT_TRUE(files().empty());

    model->setPendingAdd(pending());
    model->resolveAdd(true);
    // The question is settled at once, before the tracks have reached the file.
    EXPECT_FALSE(model->pendingAdd());
    // Written beside the main thread.
    ASSERT_TRUE(AppTest::processUntil([&] { return files().size() == 2; }, 30));
    // With true the singled-out b is left out and a and c are added in their order.
    EXPECT_EQ(files(), (std::vector<std::string>{"/music/a.wav", "/music/c.wav"}));
    model->setPendingAdd(pending());
    model->resolveAdd(false);
    // With false all three are added, 2 + 3 = 5, so a and c now stand in the set twice.
    EXPECT_TRUE(AppTest::processUntil([&] { return files().size() == 5; }, 30));
}
