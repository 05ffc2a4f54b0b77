#include "tags/MixedInKeyCollection.h"

#include "platform/FileBookmark.h"
#include "PlaylistFiles.h"
#include "fixtures/TempDir.h"
#include "fixtures/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

namespace fs = std::filesystem;

namespace {

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void align4(std::string& out) {
    while (out.size() % 4 != 0) out.push_back('\0');
}

// Bookmark data recording `path` ("/a/b" as the components a and b), laid out as the
// library stores it: header, data area with string items, an array item of the path
// components and one table of contents that also holds an unrelated entry before the path.
std::string bookmark(std::string_view path) {
    std::string area(4, '\0');
    std::vector<std::uint32_t> components;
    for (std::size_t start = 1; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        components.push_back(static_cast<std::uint32_t>(area.size()));
        put32(area, static_cast<std::uint32_t>(end - start));
        put32(area, 0x0101);
        area += path.substr(start, end - start);
        align4(area);
        start = end + 1;
    }
    const auto volumeItem = static_cast<std::uint32_t>(area.size());
    put32(area, 1);
    put32(area, 0x0101);
    area += "/";
    align4(area);
    const auto arrayItem = static_cast<std::uint32_t>(area.size());
    put32(area, static_cast<std::uint32_t>(4 * components.size()));
    put32(area, 0x0601);
    for (std::uint32_t offset : components) put32(area, offset);
    const auto table = static_cast<std::uint32_t>(area.size());
    put32(area, 12 + 2 * 12);
    put32(area, 0xfffffffe);
    put32(area, 1);
    put32(area, 0);
    put32(area, 2);
    for (auto [key, offset] : {std::pair{0x2002u, volumeItem}, std::pair{0x1004u, arrayItem}}) {
        put32(area, key);
        put32(area, offset);
        put32(area, 0);
    }
    std::string first;
    put32(first, table);
    area.replace(0, 4, first);

    std::string data = "book";
    put32(data, static_cast<std::uint32_t>(48 + area.size()));
    put32(data, 0x10040000);
    put32(data, 48);
    data.resize(48, '\0');
    return data + area;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
    }
    return out;
}

void execute(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK) << message;
}

// A library database with the collections
//   1  the library: songs 3, 1, 2, 5 (missing file), 6 (no bookmark), 7 (empty bookmark),
//      ordered 1, 2, 3, 5, 6, 7 by their positions
//   10 top level, second by index: song 4
//   11 top level, first by index: song 2, with sub-collections 13 (index 0: song 1, and its
//      own sub-collection 14: song 4) and 12 (index 1: song 3)
// and the song files s1.mp3 … s4.mp3 in `music`.
class Library {
public:
    Library() {
        for (int i = 1; i <= 4; ++i) PlaylistFiles::touch(music() / ("s" + std::to_string(i) + ".mp3"));
        std::string sql = R"(
CREATE TABLE ZCOLLECTION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZISLIBRARY INTEGER, ZPARENTCOLLECTION INTEGER, ZINDEX INTEGER, ZNAME VARCHAR);
CREATE TABLE ZSONG (Z_PK INTEGER PRIMARY KEY, ZBOOKMARKDATA BLOB);
CREATE TABLE Z_1SONGS (Z_1COLLECTIONS INTEGER, Z_5SONGS INTEGER, Z_FOK_5SONGS INTEGER);
INSERT INTO ZCOLLECTION VALUES (1, 1, 1, NULL, 0, 'Library'), (10, 1, 0, NULL, 1, 'Second'), (11, 1, 0, NULL, 0, 'First'),
  (12, 1, 0, 11, 1, 'Child B'), (13, 1, 0, 11, 0, 'Child A'), (14, 1, 0, 13, 0, 'Grandchild');
INSERT INTO Z_1SONGS VALUES (1, 3, 2), (1, 1, 0), (1, 2, 1), (1, 5, 3), (1, 6, 4), (1, 7, 5),
  (10, 4, 0), (11, 2, 0), (12, 3, 0), (13, 1, 0), (14, 4, 0);
INSERT INTO ZSONG VALUES (6, NULL), (7, X'');
)";
        for (int i = 1; i <= 5; ++i) {
            sql += "INSERT INTO ZSONG VALUES (" + std::to_string(i) + ", X'" +
                   hex(bookmark((music() / ("s" + std::to_string(i) + ".mp3")).string())) + "');\n";
        }
        execute(path(), sql);
    }

    fs::path music() const { return dir_.path() / "music"; }
    fs::path path() const { return dir_.path() / "Library.mikdb"; }
    FileUrl url() const { return PlaylistFiles::fileUrl(path()); }

    std::vector<std::string> names(const std::vector<std::int64_t>& rows) const {
        std::vector<std::string> result;
        for (const FileUrl& url : MixedInKeyCollection::tracks(rows, this->url())) result.push_back(url.lastPathComponent());
        return result;
    }

private:
    Fixtures::TempDir dir_;
};

}  // namespace

TEST(MixedInKeyCollection, RowsNameCollections) {
    const Library library;
    using Names = std::vector<std::string>;
    struct Case {
        std::vector<std::int64_t> rows;
        Names expected;
    };
    const Names first{"s2.mp3", "s1.mp3", "s4.mp3", "s3.mp3"};  // own tracks, then sub-collections depth first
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
    EXPECT_EQ(library.names({0}), (std::vector<std::string>{"s1.mp3", "s2.mp3", "s3.mp3", "s4.mp3"}));
}

TEST(MixedInKeyCollection, UnreadableDatabasesGiveNothing) {
    Fixtures::TempDir dir;
    PlaylistFiles::write(dir.path() / "text.mikdb", "not a database at all, just some text that is long enough");
    execute(dir.path() / "other.mikdb", "CREATE TABLE SONGS (ID INTEGER PRIMARY KEY, PATH TEXT); INSERT INTO SONGS VALUES (1, '/a.mp3');");
    for (const char* name : {"missing.mikdb", "text.mikdb", "other.mikdb"}) {
        EXPECT_EQ(MixedInKeyCollection::tracks({0, 3}, PlaylistFiles::fileUrl(dir.path() / name)), std::vector<FileUrl>{}) << name;
    }
    // Opening read-only never creates the file.
    EXPECT_FALSE(fs::exists(dir.path() / "missing.mikdb"));
}

TEST(MixedInKeyCollection, NewestLibraryFileWins) {
    Fixtures::TempHome home;
    EXPECT_EQ(MixedInKeyCollection::database(), std::nullopt);
    const fs::path folder = home.path() / "Library/Application Support/Mixedinkey";
    fs::create_directories(folder);
    EXPECT_EQ(MixedInKeyCollection::database(), std::nullopt);

    const auto now = fs::file_time_type::clock::now();
    auto place = [&](const char* name, std::chrono::seconds age) {
        PlaylistFiles::touch(folder / name);
        fs::last_write_time(folder / name, now - age);
    };
    place("b.mikdb", std::chrono::seconds(100));
    place("a.mikdb", std::chrono::seconds(200));
    EXPECT_EQ(MixedInKeyCollection::database()->lastPathComponent(), "b.mikdb");
    place("c.mikdb", std::chrono::seconds(10));
    place("d.MIKDB", std::chrono::seconds(0));
    place(".mikdb", std::chrono::seconds(0));
    place("e.mikdb.bak", std::chrono::seconds(0));
    fs::create_directories(folder / "nested");
    place("nested/f.mikdb", std::chrono::seconds(0));
    EXPECT_EQ(MixedInKeyCollection::database()->lastPathComponent(), "c.mikdb");
    place("0.mikdb", std::chrono::seconds(10));  // same date: the first by name stays
    EXPECT_EQ(MixedInKeyCollection::database()->lastPathComponent(), "0.mikdb");
}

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
    badTable[48] = '\x7F';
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
    EXPECT_EQ(FileBookmark::resolve(bookmark("/Volumes/No Such Volume Here/a.mp3")), std::nullopt);
    // A volume recorded under /Volumes is found at the mount point of that name here.
    EXPECT_EQ(FileBookmark::resolve(bookmark("/Volumes/proc/self/mountinfo")), fs::path("/proc/self/mountinfo"));
}
