/*
 * Tests the library of set files as a tree on disk, where groups are folders and sets are files.
 * Listing tests compare a cached listing with a fresh one, and watch through inotify which files
 * it opens. The remaining tests create, move, rename, ungroup and extend sets, and check both the
 * returned URL and the bytes left on disk, since no operation may overwrite another set. Tests
 * that depend on the user's home use a temporary one. The last test covers the random set names.
 */
#include "set/SetLibrary.h"

#include "set/SetFile.h"
#include "set/SetName.h"

#include "platform/Files.h"
#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Missing parent folders are created, so a group comes into being with its first file. An existing
// file is truncated.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) { return Files::readAll(path); }

// Gives a set without entries that follows the folder, used both as input and as the expected
// result of a decode.
SetFile following(const FileUrl& folder, std::vector<FileUrl> excluded = {}, bool isOrdered = false) {
    SetFile file;
    file.folder = SetFolder{folder, std::move(excluded), isOrdered};
    return file;
}

// Groups need the directory flag: it changes the text of the URL, and URLs compare by text.
FileUrl url(const fs::path& path, bool isDirectory = false) { return FileUrl::fromPath(path.string(), isDirectory); }

std::vector<std::string> namesOf(const std::vector<SetLibrary::Item>& items) {
    std::vector<std::string> names;
    for (const SetLibrary::Item& item : items) names.push_back((item.isGroup() ? "group " : "set ") + item.name());
    return names;
}

// The text is put together by hand so that it can carry a version the set decoder refuses. Folder
// URLs of equal length give texts of equal length, which the cache tests rely on.
std::string followingSet(const std::string& folder, std::int64_t version) {
    return R"({"version":)" + std::to_string(version) + R"(,"entries":[],"folder":{"url":")" + folder +
           R"(","excluded":[],"isOrdered":false}})";
}

// The invalid name carried by a failing call, or "(accepted)".
template <typename Call>
std::string refusedName(Call call) {
    try {
        call();
    } catch (const SetLibrary::Failure& failure) {
        EXPECT_EQ(failure.failureCase, SetLibrary::Failure::Case::invalidName);
        return failure.name;
    }
    return "(accepted)";
}

}  // namespace

TEST(SetLibrary, ListsGroupsThenSetsInNaturalOrder) {
    Fixtures::TempDir dir;
    const fs::path root = dir.path();
    // The hidden file and the text file must be left out, while Live.RVM counts as a set although
    // its extension is in upper case.
    for (const char* name : {"b.rvm", "A.rvm", "Set 10.rvm", "Set 2.rvm", ".hidden.rvm", "notes.txt", "Live.RVM"}) write(root / name, "{}");
    write(root / "Zed" / "inner.rvm", followingSet("file:///Music/Inner/", 1));
    // The hidden file creates the folder but is not listed, so alpha is a group without children.
    write(root / "alpha" / ".keep", "");
    // A dot in a folder name is no extension; the group keeps its full name.
    fs::create_directory(root / "Archive.2024");
    fs::create_directory(root / ".hidden group");
    write(root / "Follows.rvm", followingSet("file:///Music/Follow%20Me/", 2));
    write(root / "Broken.rvm", "not json at all");
    // A broken link with the set extension is still listed, just without a followed folder. The
    // next link has no such extension and is left out.
    fs::create_symlink(root / "nowhere", root / "Dangling.rvm");
    fs::create_symlink(root / "nowhere", root / "dangling link");
    fs::create_directory_symlink(root, root / "Loop");  // a linked folder is not entered
    ASSERT_EQ(::mkfifo((root / "Pipe.rvm").c_str(), 0600), 0);  // never opened: it would block

    const std::vector<SetLibrary::Item> items = SetLibrary::items(url(root, true));
    // Groups come first, then sets, both without regard to case: alpha precedes Archive.2024, and
    // A precedes b. Numbers compare by value, so Set 2 precedes Set 10.
    EXPECT_EQ(namesOf(items), (std::vector<std::string>{"group alpha", "group Archive.2024", "group Zed", "set A", "set b", "set Broken",
                                                        "set Dangling", "set Follows", "set Live", "set Pipe", "set Set 2", "set Set 10"}))
        << ::testing::PrintToString(namesOf(items));

    // The result of the search is dereferenced unchecked, so this may be used just for names that
    // are in the list compared above. It returns a copy.
    const auto find = [&](const std::string& name) {
        return *std::find_if(items.begin(), items.end(), [&](const SetLibrary::Item& item) { return item.name() == name; });
    };
    EXPECT_EQ(find("Follows").folder, FileUrl::parse("file:///Music/Follow%20Me/"));  // version not checked
    EXPECT_FALSE(find("Broken").folder);
    EXPECT_FALSE(find("Dangling").folder);
    EXPECT_FALSE(find("Pipe").folder);
    // A group without content has an empty list of children, while a set has no list at all, as
    // the comparison for inner.rvm shows.
    EXPECT_EQ(find("alpha").children, std::vector<SetLibrary::Item>{});
    ASSERT_EQ(find("Zed").children->size(), 1u);
    EXPECT_EQ(find("Zed").children->front(),
              (SetLibrary::Item{url(root / "Zed" / "inner.rvm"), std::nullopt, FileUrl::parse("file:///Music/Inner/")}));
    EXPECT_EQ(find("Live").url, url(root / "Live.RVM"));
}

TEST(SetLibrary, ListingOfAnUnreadableFolderFails) {
    Fixtures::TempDir dir;
    // An empty result would be taken for a library without sets, so the failure has to reach the
    // caller.
    EXPECT_THROW(SetLibrary::items(url(dir.path() / "missing", true)), Files::Failure);
}

// A listing cache that takes every file for long settled, as a user's sets written long ago.
SetLibrary::ListingCache settledCache() {
    // The cache takes its idea of the present from this function. An hour ahead, a file written a
    // moment ago looks 3600 s old, and the cache may keep what it read from it without the test
    // having to wait.
    return SetLibrary::ListingCache([] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        now.tv_sec += 3600;
        return now;
    });
}

// Waits until the file system's clock has moved past the change time of `path`, so that the
// next write stamps the file differently (bounded: a clock that stands still fails the test).
void waitPastChangeTime(const fs::path& path) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The deadline runs on the steady clock, since the clock being waited for is the one that
    // might stand still.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        // Linux stamps files from the coarse clock, which advances in ticks. The precise clock
        // runs ahead of it within a tick, so waiting on that one could end too early and the next
        // write could get the same stamp.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Pairs compare seconds first and nanoseconds second, so 11 s and 5 ns is later than 10 s
        // and 900 ns. Equal times keep waiting.
        if (std::pair(now.tv_sec, now.tv_nsec) > std::pair(info.st_ctim.tv_sec, info.st_ctim.tv_nsec)) return;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The names of the set files opened in the watched folder since the last call.
class OpenedFiles {
public:
    // Without the non-blocking flag, take() would hang as soon as no more events were queued.
    explicit OpenedFiles(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN), 0);
    }
    ~OpenedFiles() { ::close(fd_); }
    std::vector<std::string> take() {
        std::vector<std::string> names;
        // The kernel fills the buffer with event structures that are read in place, so it must
        // have their alignment.
        alignas(inotify_event) char buffer[4096];
        // The loop ends when the queue is empty, where a non-blocking read returns -1. One read
        // can return several whole events.
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Events about the watched folder itself, such as opening it for a listing, carry
                // no name and have a length of 0.
                if (event->len > 0 && std::string_view(event->name).ends_with(".rvm")) names.emplace_back(event->name);
                // Events vary in size: the length covers the name with its padding and must be
                // added to reach the next one.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int fd_;
};

TEST(SetLibrary, ACachedListingOpensOnlyTheSetFilesChangedSinceTheLastOne) {
    Fixtures::TempDir dir;
    const fs::path root = dir.path();
    write(root / "Follows.rvm", followingSet("file:///Music/Aaaa/", 1));
    write(root / "Plain.rvm", "{}");
    write(root / "Group" / "Inner.rvm", followingSet("file:///Music/Inner/", 1));
    SetLibrary::ListingCache cache = settledCache();
    const auto listing = SetLibrary::items(url(root, true), cache);
    // The overload without a cache reads the files afresh and serves as the reference.
    EXPECT_EQ(listing, SetLibrary::items(url(root, true)));

    // The watch starts after both listings above, so their reads are not recorded.
    OpenedFiles opened(root);
    EXPECT_EQ(SetLibrary::items(url(root, true), cache), listing);
    EXPECT_EQ(opened.take(), std::vector<std::string>{}) << "unchanged files are not read again";

    waitPastChangeTime(root / "Follows.rvm");
    // Adding the input mode keeps the stream from truncating the file. The same file is
    // overwritten in place with text of the same length, so just its times give the change away.
    std::ofstream(root / "Follows.rvm", std::ios::binary | std::ios::in) << followingSet("file:///Music/Bbbb/", 1);
    opened.take();  // the test's own write
    const auto changed = SetLibrary::items(url(root, true), cache);
    // This must come before the uncached listing below, which opens the files itself and would add
    // to the record.
    EXPECT_EQ(opened.take(), std::vector<std::string>{"Follows.rvm"});
    EXPECT_EQ(changed, SetLibrary::items(url(root, true)));
    // Index 0 is the group, so Follows comes second and Plain third.
    EXPECT_EQ(changed[1].folder, FileUrl::parse("file:///Music/Bbbb/"));
}

TEST(SetLibrary, ACachedListingSeesEveryChangeOfASetFile) {
    const std::string before = followingSet("file:///Music/Aaaa/", 1);
    const std::string after = followingSet("file:///Music/Bbbb/", 1);
    // With equal sizes, a cache that looked at the size alone would miss the first two changes
    // below.
    ASSERT_EQ(before.size(), after.size());
    // One way to alter a set file between two listings, with the folder the second listing should
    // report. No value means the set is listed without a folder.
    struct Case {
        const char* name;
        std::function<void(const fs::path& set)> change;
        std::optional<std::string> folder;  // the listed set's folder; "-" when it is not listed
    };
    // The lone bracket overwrites the opening brace and leaves the rest, so the file keeps its
    // size but is no longer valid JSON. The link's target has another extension so that it is not
    // listed as a second set.
    const std::vector<Case> cases = {
        {"rewritten in place at the same size", [&](const fs::path& set) { std::ofstream(set, std::ios::binary | std::ios::in) << after; },
         "file:///Music/Bbbb/"},
        {"replaced at the same size", [&](const fs::path& set) { Files::writeAtomically(set, after); }, "file:///Music/Bbbb/"},
        {"made undecodable", [&](const fs::path& set) { std::ofstream(set, std::ios::binary | std::ios::in) << "[" ; }, std::nullopt},
        {"replaced by a FIFO", [&](const fs::path& set) { fs::remove(set); ASSERT_EQ(::mkfifo(set.c_str(), 0600), 0); }, std::nullopt},
        {"replaced by a link to another set",
         [&](const fs::path& set) {
             write(set.parent_path() / "Other.rvx", after);
             fs::remove(set);
             fs::create_symlink(set.parent_path() / "Other.rvx", set);
         },
         "file:///Music/Bbbb/"},
        {"removed", [&](const fs::path& set) { fs::remove(set); }, "-"},
    };
    for (const Case& c : cases) {
        Fixtures::TempDir dir;
        const fs::path set = dir.path() / "Follows.rvm";
        write(set, before);
        SetLibrary::ListingCache cache = settledCache();
        // This listing fills the cache and proves it holds the old folder, without which the later
        // check would show nothing.
        ASSERT_EQ(SetLibrary::items(url(dir.path(), true), cache).at(0).folder, FileUrl::parse("file:///Music/Aaaa/")) << c.name;
        // The change has to fall into a later tick than the first write, or the two could not be
        // told apart by time.
        waitPastChangeTime(set);
        c.change(set);
        const auto listing = SetLibrary::items(url(dir.path(), true), cache);
        EXPECT_EQ(listing, SetLibrary::items(url(dir.path(), true))) << c.name;
        if (c.folder == "-") {
            EXPECT_TRUE(listing.empty()) << c.name;
        } else {
            ASSERT_EQ(listing.size(), 1u) << c.name;
            // The type of both branches is an optional URL, so a set without a folder compares
            // equal to an absent value.
            EXPECT_EQ(listing[0].folder, c.folder ? FileUrl::parse(*c.folder) : std::nullopt) << c.name;
        }
    }
}

TEST(SetLibrary, AFileWrittenJustBeforeAListingIsReadAgainNextTime) {
    // Two writes within one tick of the file system's clock leave the same times; a file that
    // new is not kept, so a second write at once is still seen.
    Fixtures::TempDir dir;
    const fs::path set = dir.path() / "Follows.rvm";
    // Made with its default clock, unlike the settled cache, so the file really counts as just
    // written.
    SetLibrary::ListingCache cache;
    for (const char* folder : {"file:///Music/Aaaa/", "file:///Music/Bbbb/", "file:///Music/Cccc/"}) {
        // The three texts have the same length and may share a time stamp, which leaves rereading
        // as the one way to see the change.
        std::ofstream(set, std::ios::binary) << followingSet(folder, 1);
        EXPECT_EQ(SetLibrary::items(url(dir.path(), true), cache).at(0).folder, FileUrl::parse(folder));
    }
}

TEST(SetLibrary, NamesAreTrimmedAndChecked) {
    Fixtures::TempDir dir;
    const FileUrl folder = url(dir.path(), true);
    // Refused are names that are empty or blank, that start with a dot once trimmed, or that
    // contain a slash or a colon.
    for (const std::string name : {"", "   ", ".x", " .x", "a/b", "a:b", "\n\t"}) {
        // The failure reports the name as it was typed, so the spaces of a blank name are still
        // there.
        EXPECT_EQ(refusedName([&] { SetLibrary::newSetURL(name, folder); }), name);
        EXPECT_EQ(refusedName([&] { SetLibrary::createGroup(name, folder); }), name);
    }
    // The extension is appended to the whole name; the part after the dot is not mistaken for one
    // and replaced.
    EXPECT_EQ(SetLibrary::newSetURL("Live 1.2", folder), url(dir.path() / "Live 1.2.rvm"));
    // Trimming covers Unicode spaces too, here a no-break space in front and an em space behind.
    EXPECT_EQ(SetLibrary::newSetURL("\u00A0Café\u2003", folder), url(dir.path() / "Café.rvm"));
    // Asking for a URL creates no file, and the refused groups left nothing behind.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(SetLibrary, NewNamesTakeTheNextFreeNumber) {
    Fixtures::TempDir dir;
    const FileUrl folder = url(dir.path(), true);
    write(dir.path() / "Friday.rvm", "one");
    write(dir.path() / "Friday 2.rvm", "two");
    fs::create_directory(dir.path() / "Night");
    write(dir.path() / "Weekend", "plain file");
    // Friday and Friday 2 are taken, so the number goes on to 3. Nothing is created yet, which is
    // why createSet below arrives at the same name.
    EXPECT_EQ(SetLibrary::newSetURL("  Friday  ", folder), url(dir.path() / "Friday 3.rvm"));
    // A group does not block a set name; a plain file blocks a group name.
    EXPECT_EQ(SetLibrary::newSetURL("Night", folder), url(dir.path() / "Night.rvm"));
    EXPECT_EQ(SetLibrary::createGroup("Weekend", folder), url(dir.path() / "Weekend 2", true));
    EXPECT_TRUE(fs::is_directory(dir.path() / "Weekend 2"));

    const FileUrl created = SetLibrary::createSet("Friday", "three", folder);
    EXPECT_EQ(created, url(dir.path() / "Friday 3.rvm"));
    EXPECT_EQ(read(dir.path() / "Friday.rvm"), "one");
    EXPECT_EQ(read(dir.path() / "Friday 3.rvm"), "three");
}

TEST(SetLibrary, SetFollowingAFolderIsNamedAfterIt) {
    Fixtures::TempDir dir;
    const FileUrl folder = url(dir.path(), true);
    const FileUrl followed = FileUrl::fromPath("/Music/Deep House", true);
    // The name of the followed folder is already taken here, so the new set gets a number like one
    // named by hand.
    write(dir.path() / "Deep House.rvm", "taken");
    const FileUrl set = SetLibrary::createSet(followed, folder);
    EXPECT_EQ(set, url(dir.path() / "Deep House 2.rvm"));
    EXPECT_EQ(SetFile::decode(read(set.path())), following(followed));
    // The folder's name has to pass the same check as a typed one, and this one starts with a dot.
    EXPECT_THROW(SetLibrary::createSet(FileUrl::fromPath("/Music/.hidden", true), folder), SetLibrary::Failure);
}

TEST(SetLibrary, MovesIntoGroupsUnderFreeNames) {
    Fixtures::TempDir dir;
    const fs::path root = dir.path();
    write(root / "Mix.rvm", "outer");
    write(root / "Night" / "Mix.rvm", "inner");
    fs::create_directories(root / "A" / "B");
    fs::create_directory(root / "AB");

    // Moving a set to where it already is leaves it alone. Its own file must not count as a name
    // conflict, or it would become Mix 2. The next line checks the same for another spelling of
    // the path.
    EXPECT_EQ(SetLibrary::move(url(root / "Mix.rvm"), url(root, true)), url(root / "Mix.rvm"));
    EXPECT_EQ(SetLibrary::move(*FileUrl::parse(url(root).text() + "/./Mix.rvm"), url(root, true)), url(root / "Mix.rvm"));
    // The name is taken in the group, so the moved set is numbered and the one inside keeps its
    // content.
    EXPECT_EQ(SetLibrary::move(url(root / "Mix.rvm"), url(root / "Night", true)), url(root / "Night" / "Mix 2.rvm"));
    EXPECT_EQ(read(root / "Night" / "Mix 2.rvm"), "outer");
    EXPECT_EQ(read(root / "Night" / "Mix.rvm"), "inner");

    // A group can be moved neither into itself nor into a folder below it, since it would then
    // have to contain itself.
    for (const fs::path& into : {root / "A", root / "A" / "B"}) {
        try {
            SetLibrary::move(url(root / "A", true), url(into, true));
            FAIL() << "moved into " << into;
        } catch (const SetLibrary::Failure& failure) {
            EXPECT_EQ(failure.failureCase, SetLibrary::Failure::Case::groupIntoItself);
        }
    }
    EXPECT_TRUE(fs::is_directory(root / "A" / "B"));
    // AB starts with the same letter as A but is a separate folder, so a check by text prefix
    // alone would refuse this move.
    EXPECT_EQ(SetLibrary::move(url(root / "A", true), url(root / "AB", true)), url(root / "AB" / "A", true));
    EXPECT_TRUE(fs::is_directory(root / "AB" / "A" / "B"));
}

TEST(SetLibrary, RenameNeverReplacesAnotherSet) {
    Fixtures::TempDir dir;
    const fs::path root = dir.path();
    write(root / "Mix.rvm", "mix");
    write(root / "Other.RVM", "other");
    fs::create_directory(root / "Group");

    // After trimming this is the current name, so the call succeeds and returns the same URL.
    EXPECT_EQ(SetLibrary::rename(url(root / "Mix.rvm"), "  Mix  "), url(root / "Mix.rvm"));
    try {
        SetLibrary::rename(url(root / "Other.RVM"), "Mix");
        // The extension is kept as written, so Other.RVM becomes Mix.RVM, a different file.
    } catch (const Files::Failure&) {
        FAIL() << "Mix.RVM is a free name";
    }
    EXPECT_EQ(read(root / "Mix.RVM"), "other");
    try {
        SetLibrary::rename(url(root / "Mix.RVM"), "Mix");
    } catch (...) {
        FAIL() << "renaming to its own name changed something";
    }
    write(root / "Taken.rvm", "taken");
    try {
        // Unlike a move, a rename to a taken name fails instead of choosing a number, and both
        // files keep their content.
        SetLibrary::rename(url(root / "Mix.rvm"), "Taken");
        FAIL() << "replaced Taken.rvm";
    } catch (const Files::Failure& failure) {
        EXPECT_EQ(failure.failureCase, Files::Failure::Case::exists);
    }
    EXPECT_EQ(read(root / "Mix.rvm"), "mix");
    EXPECT_EQ(read(root / "Taken.rvm"), "taken");

    EXPECT_EQ(SetLibrary::rename(url(root / "Group", true), "Friday"), url(root / "Friday", true));
    EXPECT_TRUE(fs::is_directory(root / "Friday"));
    // A rename checks names by the same rules as creating a set.
    EXPECT_EQ(refusedName([&] { SetLibrary::rename(url(root / "Mix.rvm"), "a:b"); }), "a:b");
}

TEST(SetLibrary, UngroupMovesContentsUpAndTrashesTheGroup) {
    // Ungrouping puts the folder in the trash, which is looked up below the home folder; the
    // temporary home keeps that away from the user's own trash.
    Fixtures::TempHome home;
    const fs::path root = home.path() / "Music" / "Ravelmint";
    write(root / "Mix.rvm", "outer");
    write(root / "Night" / "Mix.rvm", "inner");
    // A hidden file is not a set, so it is not moved up and goes to the trash with the group.
    write(root / "Night" / ".hidden", "");

    // Returns pairs of old and new URL, which let a caller follow the sets to their new places.
    // The inner Mix becomes Mix 2 because the outer one holds the name.
    const auto pairs = SetLibrary::ungroup(url(root / "Night", true));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, url(root / "Night" / "Mix.rvm"));
    EXPECT_EQ(pairs[0].second, url(root / "Mix 2.rvm"));
    EXPECT_EQ(read(root / "Mix 2.rvm"), "inner");
    EXPECT_EQ(read(root / "Mix.rvm"), "outer");
    EXPECT_FALSE(fs::exists(root / "Night"));
    // The trash keeps the item under files and a description of it under info, as desktop trash
    // folders on Linux do.
    EXPECT_TRUE(fs::is_directory(home.path() / ".local/share/Trash/files/Night"));
    EXPECT_TRUE(fs::exists(home.path() / ".local/share/Trash/info/Night.trashinfo"));
}

TEST(SetLibrary, AddTracksAppendsEntriesAndTakesExcludedFilesBack) {
    Fixtures::TempDir dir;
    const fs::path set = dir.path() / "Folder Set.rvm";
    const FileUrl followed = FileUrl::fromPath("/Music/Mix", true);
    const FileUrl excluded = FileUrl::fromPath("/Music/Mix/a.mp3");
    const FileUrl other = FileUrl::fromPath("/Music/Mix/b.mp3");
    write(set, following(followed, {excluded, other}, true).encoded());

    // One file is excluded from the followed folder and the other lies outside it. Both become
    // entries, and the first must also leave the exclusions.
    SetLibrary::addTracks({excluded, FileUrl::fromPath("/Elsewhere/c.mp3")}, url(set));
    const SetFile after = SetFile::decode(read(set));
    ASSERT_EQ(after.entries.size(), 2u);
    EXPECT_EQ(after.entries[0].file, excluded);
    EXPECT_EQ(after.entries[1].file, FileUrl::fromPath("/Elsewhere/c.mp3"));
    EXPECT_NE(after.entries[0].id, after.entries[1].id);
    SetEntry plain;
    // The identifier is random, so it is copied to compare the remaining fields: a new entry
    // carries nothing beyond its identifier and file.
    plain.id = after.entries[0].id;
    plain.file = excluded;
    EXPECT_EQ(after.entries[0], plain);
    // The exclusion of the file that was not added and the order flag come through the rewrite
    // unchanged.
    EXPECT_EQ(after.folder, (SetFolder{followed, {other}, true}));
}

TEST(SetLibrary, AddTracksLeavesUnusableSetsAlone) {
    Fixtures::TempDir dir;
    const fs::path newer = dir.path() / "Newer.rvm";
    const fs::path broken = dir.path() / "Broken.rvm";
    const std::string newerText = R"({"version":2,"entries":[]})";
    write(newer, newerText);
    write(broken, "{");
    // Three failures keep their own types: another version, broken JSON and a file that cannot be
    // read. They are raised before anything is written, as the two unchanged texts at the end
    // show.
    try {
        SetLibrary::addTracks({FileUrl::fromPath("/a.mp3")}, url(newer));
        FAIL() << "version 2 changed";
    } catch (const SetFile::Failure& failure) {
        EXPECT_EQ(failure.version, 2);
    }
    EXPECT_THROW(SetLibrary::addTracks({FileUrl::fromPath("/a.mp3")}, url(broken)), JsonCoding::Failure);
    EXPECT_THROW(SetLibrary::addTracks({FileUrl::fromPath("/a.mp3")}, url(dir.path() / "missing.rvm")), Files::Failure);
    EXPECT_EQ(read(newer), newerText);
    EXPECT_EQ(read(broken), "{");
}

TEST(SetLibrary, SetsFolderIsInTheMusicFolder) {
    Fixtures::TempHome home;
    EXPECT_EQ(SetLibrary::setsFolder(), url(home.path() / "Music" / "Ravelmint", true));
}

TEST(SetName, RandomNamesAreAMoodAndAScene) {
    std::set<std::string> combinations;
    for (std::string_view mood : SetName::moods) {
        for (std::string_view scene : SetName::scenes) combinations.insert(std::string(mood) + std::string(scene));
    }
    // The set drops duplicates, so this count also proves that no two pairs of mood and scene run
    // together into the same name.
    EXPECT_EQ(combinations.size(), 10000u);
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = SetName::random();
        EXPECT_TRUE(combinations.contains(name)) << name;
        EXPECT_EQ(name.find(' '), std::string::npos);
        seen.insert(name);
    }
    // An even draw of 2000 from 10000 names gives about 1800 different ones. The bound of 1000
    // leaves ample room for chance while still catching a generator that repeats itself.
    EXPECT_GT(seen.size(), 1000u);
}
