/*
 * Finds the library database and turns sidebar rows into files in three steps: rows become
 * collection keys, each key is walked through its sub-collections, and each song's bookmark is
 * resolved to a path. All statements run on the one connection that tracks() owns; Walk and the
 * query helpers only borrow it. A query that does not compile or stops early counts as having no
 * further rows, so a database with an unexpected schema gives a shorter list and not an error.
 */
#include "tags/MixedInKeyCollection.h"

#include "platform/FileBookmark.h"
#include "platform/Folders.h"
#include "platform/PropertyList.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr const char* libraryCollections = "SELECT Z_PK FROM ZCOLLECTION WHERE ZISLIBRARY = 1";
// The ordering carries meaning: tracks() uses the row number as an index into this result, so
// another order would open the wrong collection.
constexpr const char* topLevelCollections =
    "SELECT Z_PK FROM ZCOLLECTION WHERE ZISLIBRARY = 0 AND ZPARENTCOLLECTION IS NULL ORDER BY ZINDEX";
constexpr const char* childCollections = "SELECT Z_PK FROM ZCOLLECTION WHERE ZPARENTCOLLECTION = ? ORDER BY ZINDEX";
constexpr const char* collectionBookmarks =
    "SELECT s.ZBOOKMARKDATA FROM Z_1SONGS j JOIN ZSONG s ON s.Z_PK = j.Z_5SONGS\n"
    "WHERE j.Z_1COLLECTIONS = ? ORDER BY j.Z_FOK_5SONGS";

// sqlite3_close does nothing for a null connection and refuses to close while statements are open.
// The statements here are locals of functions that return before the connection's owner is
// destroyed, which keeps the order right.
struct ConnectionDeleter {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionDeleter>;

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Gives null when the SQL does not compile, for example because a table is absent. The parameter
// goes to the first placeholder, which SQLite counts from 1, and only when the SQL has one.
Statement prepared(sqlite3* connection, const char* sql, std::optional<std::int64_t> parameter) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    Statement statement(raw);
    if (statement && parameter && sqlite3_bind_parameter_count(raw) >= 1) sqlite3_bind_int64(raw, 1, *parameter);
    return statement;
}

// The first column of each result row. A step that fails ends the loop just as the last row does,
// so the keys read before it are kept.
std::vector<std::int64_t> ids(sqlite3* connection, const char* sql, std::optional<std::int64_t> parameter = std::nullopt) {
    std::vector<std::int64_t> result;
    const Statement statement = prepared(connection, sql, parameter);
    if (!statement) return result;
    while (sqlite3_step(statement.get()) == SQLITE_ROW) result.push_back(sqlite3_column_int64(statement.get(), 0));
    return result;
}

class Walk {
public:
    explicit Walk(sqlite3* connection) : connection_(connection) {}

    // The collection's own tracks, then each sub-collection's, depth first. A collection
    // already visited in this walk is skipped, so parent links that form a cycle end.
    void collect(std::int64_t collection, std::vector<FileUrl>& tracks) {
        std::set<std::int64_t> visited;
        std::vector<std::int64_t> pending{collection};
        // An explicit stack instead of recursion, so deep nesting costs heap memory and not call
        // stack.
        while (!pending.empty()) {
            const std::int64_t current = pending.back();
            pending.pop_back();
            if (!visited.insert(current).second) continue;
            const std::vector<std::int64_t> children = ids(connection_, childCollections, current);
            appendOwnTracks(current, tracks);
            // Pushed in reverse because the stack gives back the last one first: children 5 and 9
            // go in as 9, 5, so 5 and its whole subtree come out before 9.
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }

private:
    void appendOwnTracks(std::int64_t collection, std::vector<FileUrl>& tracks) {
        const Statement statement = prepared(connection_, collectionBookmarks, collection);
        if (!statement) return;
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            if (sqlite3_column_type(statement.get(), 0) == SQLITE_NULL) continue;
            // SQLite keeps this pointer valid only until the next step or the finalizing of the
            // statement, so the bookmark has to be resolved within this pass. A zero-length blob
            // comes back as a null pointer, hence the empty view below.
            const void* blob = sqlite3_column_blob(statement.get(), 0);
            const int size = sqlite3_column_bytes(statement.get(), 0);
            const std::string_view bookmark =
                blob == nullptr || size <= 0 ? std::string_view() : std::string_view(static_cast<const char*>(blob), static_cast<std::size_t>(size));
            if (const auto file = FileBookmark::resolve(bookmark)) tracks.push_back(FileUrl::fromPath(file->string()));
        }
    }

    sqlite3* connection_;
};

}  // namespace

std::optional<FileUrl> MixedInKeyCollection::database() {
    const fs::path folder = Folders::home() / "Library" / "Application Support" / "Mixedinkey";
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return std::nullopt;

    struct Candidate {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Candidate> candidates;
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (error) break;
        const fs::path& path = listing->path();
        // Exactly "mikdb": a file ending in ".MIKDB" is not a library.
        if (FileUrl::fromPath(path.string()).pathExtension() != "mikdb") continue;
        std::error_code dateError;
        fs::file_time_type modified = fs::last_write_time(path, dateError);
        // A file whose date cannot be read ranks as the oldest, yet is still chosen when it is the
        // only candidate.
        if (dateError) modified = fs::file_time_type::min();
        candidates.push_back({path, modified});
    }
    if (candidates.empty()) return std::nullopt;
    // The listing order of a folder is arbitrary; name order makes equal dates stable.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
    const Candidate* chosen = &candidates.front();
    for (const Candidate& candidate : candidates) {
        // Strictly later, so the earlier name keeps its place on a tie.
        if (candidate.modified > chosen->modified) chosen = &candidate;
    }
    return FileUrl::fromPath(chosen->path.string());
}

std::vector<std::int64_t> MixedInKeyCollection::rows(std::string_view dragData) {
    return PropertyList::integerArray(dragData).value_or(std::vector<std::int64_t>{});
}

std::vector<FileUrl> MixedInKeyCollection::tracks(const std::vector<std::int64_t>& rows, const FileUrl& database) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(database.path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    Connection connection(raw);  // closed on every path, also after a failed open
    if (opened != SQLITE_OK) return {};
    // The file comes from another application: its schema may not run functions of ours.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

    const std::vector<std::int64_t> library = ids(raw, libraryCollections);
    const std::vector<std::int64_t> topLevel = ids(raw, topLevelCollections);

    std::vector<std::int64_t> collections;
    for (const std::int64_t row : rows) {
        // With 4 top-level collections, row 5 gives index 2, the third of them, while row 7 gives
        // index 4 and is dropped. Negative rows match neither branch.
        if (row == 0) {
            collections.insert(collections.end(), library.begin(), library.end());
        } else if (row >= 3 && static_cast<std::uint64_t>(row - 3) < topLevel.size()) {
            collections.push_back(topLevel[static_cast<std::size_t>(row - 3)]);
        }
    }

    std::vector<FileUrl> result;
    Walk walk(raw);
    // Each call starts with a fresh visited set, so a collection that is dragged along with its
    // parent is listed twice.
    for (const std::int64_t collection : collections) walk.collect(collection, result);
    return result;
}
