#pragma once

// A Mixed In Key library database written by the tests: its collections, songs and the
// bookmark data that leads to each song's file, laid out as the application stores them.
#include "PlaylistFiles.h"
#include "config/FileUrl.h"
#include "tags/MixedInKeyCollection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace MixedInKeyLibrary {

namespace fs = std::filesystem;


inline void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

inline void align4(std::string& out) {
    while (out.size() % 4 != 0) out.push_back('\0');
}

// Bookmark data recording `path` ("/a/b" as the components a and b), laid out as the
// library stores it: header, data area with string items, an array item of the path
// components and one table of contents that also holds an unrelated entry before the path.
inline std::string bookmark(std::string_view path) {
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

inline std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
    }
    return out;
}

inline void execute(const fs::path& database, const std::string& sql) {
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
// and the song files s1.mp3 … s4.mp3 in `music`, all inside `folder` (which must exist).
class Library {
public:
    explicit Library(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(music());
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

    fs::path music() const { return folder_ / "music"; }
    fs::path path() const { return folder_ / "Library.mikdb"; }
    FileUrl url() const { return PlaylistFiles::fileUrl(path()); }

    std::vector<std::string> names(const std::vector<std::int64_t>& rows) const {
        std::vector<std::string> result;
        for (const FileUrl& url : MixedInKeyCollection::tracks(rows, this->url())) result.push_back(url.lastPathComponent());
        return result;
    }

private:
    fs::path folder_;
};

}  // namespace MixedInKeyLibrary
