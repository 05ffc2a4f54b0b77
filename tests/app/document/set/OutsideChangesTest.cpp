// An open set whose file another program (a sync tool, an editor, a second window) replaces,
// renames, moves, damages or deletes: what it did is taken in while nothing is pending here,
// both versions are kept while an edit is, a renamed or moved file is followed, and a deleted
// or damaged one is never written over or made again by the next save; each is said once.
#include "SetFileFixture.h"

namespace {

namespace fs = std::filesystem;

struct OutsideChangesTest : SetFileFixture {
    static std::vector<SetEntry> entries(const SetDocument& document) { return document.current().entries; }

    // The titles of what the document said, in order.
    static std::vector<std::string> titles(const SetDocument& document) {
        std::vector<std::string> said;
        for (const SetDocument::Notice& notice : document.notices()) said.push_back(notice.title.toStdString());
        return said;
    }
};

}  // namespace

TEST_F(OutsideChangesTest, ASetReplacedWhileNothingIsPendingIsShownAsItNowIs) {
    for (const bool keepTimes : {false, true}) {
        SCOPED_TRACE(keepTimes ? "with its old times" : "with times of its own");
        const SetFile first = setOf(2);
        const FileUrl url = put(first);
        const std::unique_ptr<SetDocument> document = opened(url);
        document->setTempo(125, false);  // an edit saved before: it leaves an undo step
        clock.advance(1);
        ASSERT_TRUE(fileSettled(*document));
        SetFile before = first;
        before.bpm = 125;

        SetFile theirs = before;
        theirs.entries.push_back(entry(audio));
        renameIn(url.path(), theirs.encoded(), keepTimes);
        EXPECT_TRUE(seen([&] { return entries(*document) == theirs.entries; })) << "shown as it is now";
        EXPECT_EQ(document->undoStack()->count(), 0) << "no undo step leads back to the version replaced";
        EXPECT_TRUE(document->notices().empty()) << "what the user expects is not said";

        // The next edit here goes over their version, not over the one read before.
        document->setTempo(130, false);
        clock.advance(1);
        ASSERT_TRUE(fileSettled(*document));
        SetFile expected = theirs;
        expected.bpm = 130;
        EXPECT_EQ(Files::readAll(url.path()), expected.encoded());
        document->close();
        ASSERT_TRUE(fileSettled(*document));
        fs::remove(url.path());
    }
}

// What everyday tools do to a file without changing what it holds is neither taken for a change
// nor said, and the next edit is saved as ever.
TEST_F(OutsideChangesTest, AFileLeftAsItWasIsNoChange) {
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"touched", [](const fs::path& file) { ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0), 0); }},
        {"copied over itself with its times", [](const fs::path& file) { renameIn(file, Files::readAll(file), true); }},
        {"written again in place", [](const fs::path& file) { changeInPlace(file, "", Files::readAll(file)); }},
        {"renamed away and back", [](const fs::path& file) {
             fs::rename(file, file.string() + ".away");
             fs::rename(file.string() + ".away", file);
         }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        const SetFile first = setOf(2);
        const FileUrl url = put(first);
        const std::unique_ptr<SetDocument> document = opened(url);
        act(url.path());
        AppTest::processFor(AppConfig::current().library.watchLatency * 2);
        document->setTempo(130, false);
        clock.advance(1);
        ASSERT_TRUE(fileSettled(*document));
        SetFile expected = first;
        expected.bpm = 130;
        EXPECT_EQ(Files::readAll(url.path()), expected.encoded());
        EXPECT_EQ(setFiles().size(), 1u);
        EXPECT_TRUE(document->notices().empty());
        document->close();
        ASSERT_TRUE(fileSettled(*document));
    }
}

TEST_F(OutsideChangesTest, WhileAnEditIsPendingBothVersionsSurvive) {
    // Saved by the delayed save, and by the save at close.
    for (const bool atClose : {false, true}) {
        SCOPED_TRACE(atClose ? "saved at close" : "saved after the delay");
        for (const auto& each : fs::directory_iterator(sets)) fs::remove(each.path());
        const SetFile first = setOf(2);
        const FileUrl url = put(first, "Friday.rvm");
        const std::unique_ptr<SetDocument> document = opened(url);

        document->setTempo(130, false);
        SetFile theirs = first;
        theirs.entries.push_back(entry(audio));
        renameIn(url.path(), theirs.encoded());
        if (atClose)
            document->close();
        else
            clock.advance(1);
        ASSERT_TRUE(fileSettled(*document));

        SetFile ours = first;
        ours.bpm = 130;
        EXPECT_EQ(setFiles().size(), 2u);
        EXPECT_EQ(Files::readAll(url.path()), theirs.encoded()) << "theirs stays where it was";
        const fs::path kept = sets / "Friday (edited here).rvm";
        ASSERT_TRUE(fs::exists(kept));
        EXPECT_EQ(Files::readAll(kept), ours.encoded()) << "ours is kept beside it";
        EXPECT_EQ(document->fileURL().path(), kept.string()) << "the document goes on with ours";
        ASSERT_EQ(titles(*document), std::vector<std::string>{"A set was changed by another program"});
        EXPECT_EQ(document->notices().front().message.toStdString(),
                  std::string("“Friday” was changed by another program, or on another computer, while you were editing it "
                              "here. Both versions are kept: the other one as “Friday”, yours as “Friday (edited here)” "
                              "beside it.") +
                      (atClose ? "" : " Your version stays open here."));
        if (atClose) continue;
        document->setTempo(131, false);
        clock.advance(1);
        ASSERT_TRUE(fileSettled(*document));
        ours.bpm = 131;
        EXPECT_EQ(Files::readAll(kept), ours.encoded()) << "later edits go to ours";
        EXPECT_EQ(Files::readAll(url.path()), theirs.encoded());
        document->close();
        ASSERT_TRUE(fileSettled(*document));
    }
}

// Renamed in its folder, or moved into a group of the sets folder, by another program: the next
// save goes where the set is now, and nothing is made at its old name.
TEST_F(OutsideChangesTest, AnOpenSetRenamedOrMovedOutsideIsFollowedNotMadeAgain) {
    fs::create_directories(sets / "Group" / "Inner");
    const std::pair<const char*, fs::path> cases[] = {
        {"renamed", sets / "Renamed.rvm"},
        {"moved into a group", sets / "Group" / "Inner" / "set.rvm"},
    };
    for (const auto& [name, to] : cases) {
        SCOPED_TRACE(name);
        const FileUrl url = put(setOf(2));
        const std::unique_ptr<SetDocument> document = opened(url);
        fs::rename(url.path(), to);
        document->setTempo(130, false);
        clock.advance(1);
        ASSERT_TRUE(fileSettled(*document));
        EXPECT_FALSE(fs::exists(url.path())) << "the old name made again";
        EXPECT_EQ(SetFile::decode(Files::readAll(to)).bpm, 130.0) << "the edit is saved where the set is now";
        EXPECT_EQ(document->fileURL().path(), to.string());
        EXPECT_TRUE(document->notices().empty());
        document->close();
        ASSERT_TRUE(fileSettled(*document));
        fs::remove(to);
    }
}

// Deleted by another program: never made again. Said once; nothing is written while nothing is
// pending, and a later edit is kept beside where the set was.
TEST_F(OutsideChangesTest, AnOutsideDeleteIsSaidAndNeverUndoneByTheNextSave) {
    const FileUrl url = put(setOf(2), "Friday.rvm");
    const std::unique_ptr<SetDocument> document = opened(url);

    fs::remove(url.path());
    EXPECT_TRUE(seen([&] { return !document->notices().empty(); })) << "said once the watch sees it";
    EXPECT_TRUE(setFiles().empty());
    document->setTempo(130, false);
    clock.advance(1);
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_FALSE(fs::exists(url.path())) << "made again";
    const fs::path kept = sets / "Friday (edited here).rvm";
    EXPECT_EQ(SetFile::decode(Files::readAll(kept)).bpm, 130.0) << "the edit is kept beside where it was";
    EXPECT_EQ(titles(*document),
              (std::vector<std::string>{"A set was deleted by another program", "A set was deleted by another program"}));
    document->close();
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_FALSE(fs::exists(url.path()));
}

// Damaged by another program, or a folder in its place: never written over; said, and an edit
// is kept beside it.
TEST_F(OutsideChangesTest, ASetThatIsNoSetAnyMoreIsNeverWrittenOver) {
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"damaged", [](const fs::path& file) { renameIn(file, "{\"version\": 1, \"entries\": [}"); }},
        {"a folder in its place", [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        for (const auto& each : fs::directory_iterator(sets)) fs::remove_all(each.path());
        const FileUrl url = put(setOf(2), "Friday.rvm");
        const std::unique_ptr<SetDocument> document = opened(url);
        act(url.path());
        const auto status = fs::symlink_status(url.path()).type();
        const std::string held = fs::is_regular_file(url.path()) ? Files::readAll(url.path()) : std::string();
        EXPECT_TRUE(seen([&] { return !document->notices().empty(); }));
        EXPECT_EQ(titles(*document), std::vector<std::string>{"A set could not be read"});
        EXPECT_EQ(document->current().entries.size(), 2u) << "shown as it was";

        document->setTempo(130, false);
        clock.advance(1);
        ASSERT_TRUE(fileSettled(*document));
        EXPECT_EQ(fs::symlink_status(url.path()).type(), status);
        if (fs::is_regular_file(url.path())) {
            EXPECT_EQ(Files::readAll(url.path()), held) << "written over";
        }
        EXPECT_EQ(SetFile::decode(Files::readAll(sets / "Friday (edited here).rvm")).bpm, 130.0);
        EXPECT_EQ(titles(*document), (std::vector<std::string>{"A set could not be read", "A set could not be read"}));
        document->close();
        ASSERT_TRUE(fileSettled(*document));
    }
}

// Two windows (two computers on one synced folder) on one set: each takes the other's saved
// change in before it makes its own, so neither save removes the other's.
TEST_F(OutsideChangesTest, TwoDocumentsOnOneFileEachKeepTheOthersChange) {
    const SetFile first = setOf(3);
    const FileUrl url = put(first);
    const std::unique_ptr<SetDocument> held[] = {opened(url), opened(url)};
    SetDocument& one = *held[0];
    SetDocument& two = *held[1];

    one.setTempo(130, false);
    clock.advance(1);
    ASSERT_TRUE(fileSettled(one));
    ASSERT_TRUE(seen([&] { return two.tempo() == 130.0; })) << "the first document's change reaches the second";
    two.remove({first.entries[0].id});
    clock.advance(1);
    ASSERT_TRUE(fileSettled(two));
    ASSERT_TRUE(seen([&] { return entries(one).size() == 2; })) << "the second document's change reaches the first";

    SetFile both = first;
    both.bpm = 130;
    both.entries.erase(both.entries.begin());
    EXPECT_EQ(Files::readAll(url.path()), both.encoded());
    EXPECT_EQ(one.current().encoded(), both.encoded());
    EXPECT_EQ(two.current().encoded(), both.encoded());
    one.close();
    two.close();
    ASSERT_TRUE(fileSettled(one) && fileSettled(two));
    EXPECT_EQ(Files::readAll(url.path()), both.encoded());
    EXPECT_EQ(setFiles().size(), 1u);
    EXPECT_TRUE(one.notices().empty() && two.notices().empty());
}
