/*
 * Checks how a set follows a folder of audio files: which paths count as inside, how exclusions
 * are kept, and how a scan of the disk becomes changes to the set. A scan yields the files found,
 * those still settling and the sub-folders that could not be listed; sync compares these with the
 * entries, returns what to add and remove, and prunes the exclusions it holds. Much of the sync
 * behaviour is tested on plain lists of URLs without touching the disk. The scan tests create real
 * files with chosen modification times and pass the current time in, so they need no waiting.
 */
#include "set/SetFolder.h"

#include "fixtures/Fixtures.h"
#include "fixtures/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

FileUrl file(const std::string& path) { return FileUrl::fromPath(path); }

// The directory flag gives the URL a trailing slash, as the JSON test at the end shows.
SetFolder mixFolder(std::vector<FileUrl> excluded = {}) {
    return SetFolder{FileUrl::fromPath("/Music/Mix", true), std::move(excluded), false};
}

// Creates the file before setting its times, since writing the content afterwards would stamp it
// with the present. The assertion needs a void function, and when it fails it leaves just this
// helper, not the calling test.
void touch(const fs::path& path, Clock::time_point modified) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "audio";
    // The count is split into whole seconds and a remainder: 1500000000 ns becomes 1 s and
    // 500000000 ns.
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    // The first value is the access time and the second the modification time; both are set alike.
    const timespec times[2] = {{sinceEpoch / 1000000000, sinceEpoch % 1000000000}, {sinceEpoch / 1000000000, sinceEpoch % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(SetFolder, ContainsOnlyFilesStrictlyInside) {
    const SetFolder folder = mixFolder();
    // A plain prefix comparison would wrongly accept Mix Two and Mixes, and would miss the doubled
    // slash. Paths are resolved first, so /Music/Mix/../Other/b.mp3 is outside although its text
    // starts with the folder.
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {"/Music/Mix", false},
        {"/Music/Mix/", false},
        {"/Music/Mix Two/a.mp3", false},
        {"/Music/Mixes/a.mp3", false},
        {"/Music/a.mp3", false},
        {"/Music/Mix/a.mp3", true},
        {"/Music/Mix/one/two/three/a.mp3", true},
        {"/Music/Mix/../Mix/b.mp3", true},
        {"/Music/Mix/../Other/b.mp3", false},
        {"/Music//Mix/./c.mp3", true},
    };
    for (const auto& c : cases) EXPECT_EQ(folder.contains(*FileUrl::parse("file://" + c.path)), c.inside) << c.path;
}

TEST(SetFolder, ExcludeAndIncludeKeepOrderAndIgnoreRepeats) {
    SetFolder folder = mixFolder();
    // Of the four files, x.mp3 is outside the folder and is ignored, and the last is b.mp3 in
    // another spelling. What stays is b, then a, in the order given.
    folder.exclude({file("/Music/Mix/b.mp3"), file("/Music/Other/x.mp3"), file("/Music/Mix/a.mp3"), file("/Music/Mix/./b.mp3")});
    EXPECT_EQ(folder.excluded, (std::vector<FileUrl>{file("/Music/Mix/b.mp3"), file("/Music/Mix/a.mp3")}));
    folder.exclude({file("/Music//Mix/a.mp3")});
    EXPECT_EQ(folder.excluded.size(), 2u);

    // Including a file that was not excluded changes nothing and raises no error.
    folder.include({file("/Music/Mix/c.mp3")});
    EXPECT_EQ(folder.excluded.size(), 2u);
    // The path resolves to b.mp3, so that exclusion goes although the spelling differs.
    folder.include({*FileUrl::parse("file:///Music/Mix/sub/../b.mp3")});
    EXPECT_EQ(folder.excluded, (std::vector<FileUrl>{file("/Music/Mix/a.mp3")}));
}

TEST(SetFolder, SyncAddsNewFilesAndRemovesVanishedEntries) {
    // Two exclusions go in, but just excluded.mp3 is still among the files found below, so the one
    // for deleted.mp3 is dropped.
    SetFolder folder = mixFolder({file("/Music/Mix/excluded.mp3"), file("/Music/Mix/deleted.mp3")});
    const std::vector<FileUrl> entries{file("/Music/Mix/kept.mp3"), file("/Music/Mix/gone.mp3"), file("/Elsewhere/out.mp3")};
    // The new file is listed under two spellings and must be added once. The settling file is
    // found too, but is held back until it has stopped changing.
    const std::vector<FileUrl> files{file("/Music/Mix/kept.mp3"), file("/Music/Mix/new.mp3"), file("/Music/Mix/./new.mp3"),
                                     file("/Music/Mix/excluded.mp3"), file("/Music/Mix/settling.mp3")};
    const std::vector<FileUrl> settling{file("/Music/Mix/settling.mp3")};

    const SetFolder::Changes changes = folder.sync(entries, files, settling);
    EXPECT_EQ(changes.added, (std::vector<FileUrl>{file("/Music/Mix/new.mp3")}));
    // The entry outside the folder is never removed.
    EXPECT_EQ(changes.removed, (std::set<FileUrl>{file("/Music/Mix/gone.mp3")}));
    EXPECT_EQ(folder.excluded, (std::vector<FileUrl>{file("/Music/Mix/excluded.mp3")}));

    // Once the excluded file is deleted its exclusion goes; a file appearing at that path
    // afterwards is new.
    folder.sync({}, {file("/Music/Mix/kept.mp3")}, {});
    EXPECT_TRUE(folder.excluded.empty());
    EXPECT_EQ(folder.sync({file("/Music/Mix/kept.mp3")}, {file("/Music/Mix/kept.mp3"), file("/Music/Mix/excluded.mp3")}, {}).added,
              (std::vector<FileUrl>{file("/Music/Mix/excluded.mp3")}));
}

TEST(SetFolder, SettlingEntryIsKept) {
    SetFolder folder = mixFolder();
    const FileUrl writing = file("/Music/Mix/writing.mp3");
    // The file being written is an entry, is found and is settling at once. It must be neither
    // removed nor added a second time.
    const SetFolder::Changes changes = folder.sync({writing}, {writing, file("/Music/Mix/a.mp3")}, {writing});
    EXPECT_TRUE(changes.removed.empty());
    EXPECT_EQ(changes.added, (std::vector<FileUrl>{file("/Music/Mix/a.mp3")}));
}

TEST(SetFolder, FolderThatLooksUnmountedOrUnreadableRemovesNothing) {
    const std::vector<FileUrl> exclusions{file("/Music/Mix/x.mp3")};
    // No file at all while the set holds files from the folder: entries and exclusions stay.
    SetFolder emptied = mixFolder(exclusions);
    // An empty listing looks the same for a cleared folder and for a drive that is not mounted.
    // Since a.mp3 from the folder is in the set, sync assumes the latter; treating it as cleared
    // would empty the set.
    const SetFolder::Changes none = emptied.sync({file("/Music/Mix/a.mp3"), file("/Other/b.mp3")}, {}, {});
    EXPECT_EQ(none, SetFolder::Changes{});
    EXPECT_EQ(emptied.excluded, exclusions);

    // An empty folder the set holds nothing from simply drops its exclusions.
    SetFolder unused = mixFolder(exclusions);
    // Here the sole entry lies elsewhere, so there is nothing to lose and the listing is taken at
    // its word.
    EXPECT_EQ(unused.sync({file("/Other/b.mp3")}, {}, {}), SetFolder::Changes{});
    EXPECT_TRUE(unused.excluded.empty());

    // Under a sub-folder that failed to list, nothing is removed and exclusions stay.
    SetFolder partial = mixFolder({file("/Music/Mix/locked/x.mp3"), file("/Music/Mix/open/y.mp3")});
    // The last argument names the folders that failed to list. Both a.mp3 and b.mp3 are missing
    // from the files, but a.mp3 lies under locked, where missing proves nothing. The exclusions
    // x.mp3 and y.mp3 are told apart in the same way.
    const SetFolder::Changes changes = partial.sync({file("/Music/Mix/locked/a.mp3"), file("/Music/Mix/open/b.mp3")},
                                                    {file("/Music/Mix/open/c.mp3")}, {}, {FileUrl::fromPath("/Music/Mix/locked", true)});
    EXPECT_EQ(changes.removed, (std::set<FileUrl>{file("/Music/Mix/open/b.mp3")}));
    EXPECT_EQ(partial.excluded, (std::vector<FileUrl>{file("/Music/Mix/locked/x.mp3")}));
}

TEST(SetFolder, ScanReportsSettlingFilesUntilTheyAreOldEnough) {
    Fixtures::TempDir dir;
    // The times lie an hour back while the files themselves are created now. A scan that went by
    // anything but the modification time would give other results below.
    const Clock::time_point written = Clock::now() - std::chrono::hours(1);
    touch(dir.path() / "new.mp3", written);
    touch(dir.path() / "sub" / "old.flac", written - std::chrono::hours(1));
    // Neither this file nor the hidden one may show up in a scan.
    touch(dir.path() / "notes.txt", written);
    touch(dir.path() / ".hidden.mp3", written);
    SetFolder folder{FileUrl::fromPath(dir.path().string(), true), {}, false};
    const FileUrl fresh = FileUrl::fromPath((dir.path() / "new.mp3").string());
    const FileUrl old = FileUrl::fromPath((dir.path() / "sub" / "old.flac").string());

    // At this moment new.mp3 is 1 s old, below the 3 s limit, while old.flac is more than an hour
    // old.
    const std::optional<SetFolder::Scan> early = folder.scan(written + std::chrono::seconds(1), 3.0);
    ASSERT_TRUE(early);
    // Settling files are part of the files as well; otherwise sync would take an entry still being
    // written for a vanished one.
    EXPECT_EQ(early->files, (std::vector<FileUrl>{fresh, old}));
    EXPECT_EQ(early->settling, (std::vector<FileUrl>{fresh}));
    EXPECT_EQ(folder.sync({}, early->files, early->settling).added, (std::vector<FileUrl>{old}));

    // A modification after "now" (a clock step) counts as settling too.
    EXPECT_EQ(folder.scan(written - std::chrono::seconds(5), 3.0)->settling, (std::vector<FileUrl>{fresh}));

    // An age of exactly 3 s is enough, so the limit itself no longer counts as settling.
    const std::optional<SetFolder::Scan> later = folder.scan(written + std::chrono::seconds(3), 3.0);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->settling.empty());
    EXPECT_EQ(folder.sync({old}, later->files, later->settling).added, (std::vector<FileUrl>{fresh}));
}

TEST(SetFolder, ScanOfMissingOrNonFolderIsAbsent) {
    Fixtures::TempDir dir;
    touch(dir.path() / "plain.mp3", Clock::now());
    // Both give no scan at all, which a caller can tell from the empty scan of an empty folder.
    for (const fs::path& path : {dir.path() / "missing", dir.path() / "plain.mp3"}) {
        const SetFolder folder{FileUrl::fromPath(path.string(), true), {}, false};
        EXPECT_FALSE(folder.scan(Clock::now(), 3.0)) << path;
    }
}

TEST(SetFolder, UnlistableFolderLeavesTheSetAlone) {
    // Root lists any folder: the case runs as an ordinary user.
    Fixtures::asUnprivilegedUser([] {
        Fixtures::TempDir dir;
        const Clock::time_point old = Clock::now() - std::chrono::hours(1);
        touch(dir.path() / "Mix" / "a.mp3", old);
        touch(dir.path() / "Mix" / "locked" / "b.mp3", old);
        SetFolder folder{FileUrl::fromPath((dir.path() / "Mix").string(), true), {}, false};
        const std::vector<FileUrl> entries{FileUrl::fromPath((dir.path() / "Mix" / "a.mp3").string()),
                                           FileUrl::fromPath((dir.path() / "Mix" / "locked" / "b.mp3").string())};

        // Without permissions the sub-folder cannot be listed, but the rest of the folder can. The
        // scan succeeds and reports it as unlisted.
        fs::permissions(dir.path() / "Mix" / "locked", fs::perms::none);
        const std::optional<SetFolder::Scan> partial = folder.scan(Clock::now(), 3.0);
        ASSERT_TRUE(partial);
        EXPECT_EQ(partial->unlisted.size(), 1u);
        // The entry b.mp3 was not found, yet it stays because the unlisted folder is handed on to
        // sync.
        EXPECT_TRUE(folder.sync(entries, partial->files, partial->settling, partial->unlisted).removed.empty());

        // When the followed folder itself cannot be listed there is no scan, so there is nothing
        // that could be synced.
        fs::permissions(dir.path() / "Mix", fs::perms::none);
        EXPECT_FALSE(folder.scan(Clock::now(), 3.0));
        // The outer folder comes first: while it has no search permission, the path to locked
        // cannot be resolved. Both must be restored so that the temporary folder can be removed.
        fs::permissions(dir.path() / "Mix", fs::perms::owner_all);
        fs::permissions(dir.path() / "Mix" / "locked", fs::perms::owner_all);
    });
}

TEST(SetFolder, CodesItsThreeFields) {
    // The keys come in the order url, excluded, isOrdered here, whereas an encoded set file sorts
    // them.
    const SetFolder folder = mixFolder({file("/Music/Mix/a b.mp3")});
    const Json json = folder;
    EXPECT_EQ(json.dump(), R"({"url":"file:///Music/Mix/","excluded":["file:///Music/Mix/a%20b.mp3"],"isOrdered":false})");
    EXPECT_EQ(json.get<SetFolder>(), folder);
}
