/*
 * Checks the steps that lead from rows dragged out of Mixed In Key to song files, each by itself.
 * rows() reads row numbers from a property list, database() picks the library file, and tracks()
 * turns rows into file URLs through the bookmark data stored for each song. The databases and
 * bookmarks come from the helpers in MixedInKeyLibrary, so the expected names depend on the
 * collections set up there. Bad input at any step gives an empty result, not an exception.
 */
#include "tags/MixedInKeyCollection.h"

#include "platform/FileBookmark.h"
#include "MixedInKeyLibrary.h"
#include "PlaylistFiles.h"
#include "fixtures/TempDir.h"
#include "fixtures/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

namespace fs = std::filesystem;

namespace {

using MixedInKeyLibrary::bookmark;
using MixedInKeyLibrary::execute;

// Bases are constructed in the order they are listed and before any member, so the folder exists
// by the time the library base receives its path. As a member of Library it would be created too
// late.
struct LibraryFolder {
    Fixtures::TempDir dir;
};

// The library of `MixedInKeyLibrary::Library` in a folder of its own (made first, as a base).
class Library : private LibraryFolder, public MixedInKeyLibrary::Library {
public:
    Library() : MixedInKeyLibrary::Library(dir.path()) {}
};

}  // namespace

TEST(MixedInKeyCollection, RowsNameCollections) {
    const Library library;
    using Names = std::vector<std::string>;
    struct Case {
        std::vector<std::int64_t> rows;
        Names expected;
    };
    // Row 0 is the library, and the top-level collections begin at row 3 in index order, so row 3
    // is collection 11 and row 4 is collection 10. Collection 11 gives its own s2, then child 13
    // gives s1 and its child 14 gives s4, and child 12 comes last with s3.
    const Names first{"s2.mp3", "s1.mp3", "s4.mp3", "s3.mp3"};  // own tracks, then sub-collections depth first
    // The library lists six songs but yields three, since the others have a missing file, no
    // bookmark or an empty one. Repeated rows repeat their tracks, and rows that name no
    // collection are skipped without an error.
    const Case cases[] = {
        {{0}, {"s1.mp3", "s2.mp3", "s3.mp3"}},
        {{3}, first},
        {{3, 3}, {"s2.mp3", "s1.mp3", "s4.mp3", "s3.mp3", "s2.mp3", "s1.mp3", "s4.mp3", "s3.mp3"}},
        {{4, 0}, {"s4.mp3", "s1.mp3", "s2.mp3", "s3.mp3"}},
        {{1}, {}},
        {{2}, {}},
        {{5}, {}},
        {{-1}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(library.names(c.rows), c.expected) << ::testing::PrintToString(c.rows);
    }
}

TEST(MixedInKeyCollection, ParentCyclesEnd) {
    const Library library;
    // The library becomes the child of one of its own sub-collections.
    execute(library.path(), "INSERT INTO ZCOLLECTION VALUES (30, 1, 0, 1, 0, 'Loop'); UPDATE ZCOLLECTION SET ZPARENTCOLLECTION = 30 WHERE Z_PK = 1;"
                            "INSERT INTO Z_1SONGS VALUES (30, 4, 0);");
    // The walk goes from collection 1 to its child 30, which adds song 4, and must not enter 1
    // again although it is now a child of 30. Otherwise it would never end.
    EXPECT_EQ(library.names({0}), (std::vector<std::string>{"s1.mp3", "s2.mp3", "s3.mp3", "s4.mp3"}));
}

TEST(MixedInKeyCollection, UnreadableDatabasesGiveNothing) {
    Fixtures::TempDir dir;
    PlaylistFiles::write(dir.path() / "text.mikdb", "not a database at all, just some text that is long enough");
    // A valid database with other tables, so here it is the query that fails and not the opening.
    execute(dir.path() / "other.mikdb", "CREATE TABLE SONGS (ID INTEGER PRIMARY KEY, PATH TEXT); INSERT INTO SONGS VALUES (1, '/a.mp3');");
    for (const char* name : {"missing.mikdb", "text.mikdb", "other.mikdb"}) {
        EXPECT_EQ(MixedInKeyCollection::tracks({0, 3}, PlaylistFiles::fileUrl(dir.path() / name)), std::vector<FileUrl>{}) << name;
    }
    // Opening read-only never creates the file.
    EXPECT_FALSE(fs::exists(dir.path() / "missing.mikdb"));
}

TEST(MixedInKeyCollection, NewestLibraryFileWins) {
    Fixtures::TempHome home;
    // Asked once before the folder exists and once while it is empty; neither is an error.
    EXPECT_EQ(MixedInKeyCollection::database(), std::nullopt);
    const fs::path folder = home.path() / "Library/Application Support/Mixedinkey";
    fs::create_directories(folder);
    EXPECT_EQ(MixedInKeyCollection::database(), std::nullopt);

    // All ages are taken from this one moment, which lets two files have exactly the same date.
    const auto now = fs::file_time_type::clock::now();
    auto place = [&](const char* name, std::chrono::seconds age) {
        PlaylistFiles::touch(folder / name);
        fs::last_write_time(folder / name, now - age);
    };
    place("b.mikdb", std::chrono::seconds(100));
    place("a.mikdb", std::chrono::seconds(200));
    EXPECT_EQ(MixedInKeyCollection::database()->lastPathComponent(), "b.mikdb");
    place("c.mikdb", std::chrono::seconds(10));
    // This file and the next ones are newer than c.mikdb, yet none may win: the extension must
    // match in lower case, a bare ".mikdb" does not count, nor does a further suffix, and
    // subfolders are not searched.
    place("d.MIKDB", std::chrono::seconds(0));
    place(".mikdb", std::chrono::seconds(0));
    place("e.mikdb.bak", std::chrono::seconds(0));
    fs::create_directories(folder / "nested");
    place("nested/f.mikdb", std::chrono::seconds(0));
    EXPECT_EQ(MixedInKeyCollection::database()->lastPathComponent(), "c.mikdb");
    place("0.mikdb", std::chrono::seconds(10));  // same date: the first by name stays
    EXPECT_EQ(MixedInKeyCollection::database()->lastPathComponent(), "0.mikdb");
}

// The binary sample contains NUL bytes, so its length is given as a sum of its parts: signature,
// array, three integers, offset table and trailer, 55 bytes in all. A change to one part has to be
// made in the sum as well.
TEST(MixedInKeyCollection, DragRows) {
    // Binary property list of the array [0, 3, 300].
    const std::string binary("bplist00"
                             "\xA3\x01\x02\x03"
                             "\x10\x00"
                             "\x10\x03"
                             "\x11\x01\x2C"
                             "\x08\x0C\x0E\x10"
                             "\0\0\0\0\0\0\x01\x01"
                             "\0\0\0\0\0\0\0\x04"
                             "\0\0\0\0\0\0\0\0"
                             "\0\0\0\0\0\0\0\x13",
                             8 + 4 + 2 + 2 + 3 + 4 + 32);
    const std::string header =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)";
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::int64_t> expected;
    };
    // One element that is not an integer empties the whole result instead of being skipped.
    // Repeated and negative numbers pass through, as judging them is left to tracks().
    const Case cases[] = {
        {"binary", binary, {0, 3, 300}},
        {"xml", header + "<array><integer>3</integer><integer>3</integer></array></plist>", {3, 3}},
        {"negative", header + "<array><integer>-1</integer></array></plist>", {-1}},
        {"empty array", header + "<array/></plist>", {}},
        {"strings", header + "<array><string>3</string></array></plist>", {}},
        {"mixed", header + "<array><integer>3</integer><string>x</string></array></plist>", {}},
        {"not an array", header + "<dict><key>a</key><integer>1</integer></dict></plist>", {}},
        {"not a property list", "ZUVCollectionDragType", {}},
        {"truncated binary", binary.substr(0, 20), {}},
        {"no data", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MixedInKeyCollection::rows(c.data), c.expected) << c.name;
    }
}

TEST(FileBookmark, RecordedPathAndResolution) {
    Fixtures::TempDir dir;
    // The name is split before "ck" because c is a hex digit and would be taken into the escape.
    const fs::path file = dir.path() / "Crate Digging" / "tr\xC3\xA4" "ck.mp3";
    PlaylistFiles::touch(file);
    const std::string data = bookmark(file.string());
    EXPECT_EQ(FileBookmark::recordedPath(data), file.string());
    EXPECT_EQ(FileBookmark::resolve(data), file);

    struct Case {
        const char* name;
        std::string data;
    };
    std::string badMagic = data;
    badMagic[0] = 'k';
    std::string badTable = data;
    // The header is 48 bytes long, and the data area after it begins with the offset of the table
    // of contents, so this change sends the reader to the wrong place.
    badTable[48] = '\x7F';
    // Cutting 8 bytes removes the offset and closing zero of the final table entry, which is the
    // one that leads to the path.
    const Case broken[] = {
        {"empty", ""},
        {"bad magic", badMagic},
        {"table offset out of range", badTable},
        {"cut short", data.substr(0, data.size() - 8)},
        {"header only", data.substr(0, 48)},
        {"alias record", "alis" + data.substr(4)},
    };
    for (const Case& c : broken) {
        EXPECT_EQ(FileBookmark::recordedPath(c.data), std::nullopt) << c.name;
        EXPECT_EQ(FileBookmark::resolve(c.data), std::nullopt) << c.name;
    }

    // A missing file, and a volume that is not mounted, resolve to nothing.
    EXPECT_EQ(FileBookmark::resolve(bookmark((dir.path() / "gone.mp3").string())), std::nullopt);
    // This bookmark and the one above are well formed, so the empty result comes from the absent
    // target and not from parsing.
    EXPECT_EQ(FileBookmark::resolve(bookmark("/Volumes/No Such Volume Here/a.mp3")), std::nullopt);
    // A volume recorded under /Volumes is found at the mount point of that name here.
    EXPECT_EQ(FileBookmark::resolve(bookmark("/Volumes/proc/self/mountinfo")), fs::path("/proc/self/mountinfo"));
}
