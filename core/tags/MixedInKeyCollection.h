#pragma once

#include "config/FileUrl.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Turns a collection dragged out of Mixed In Key's sidebar into track files. The drag carries
// no files, only the dragged sidebar rows; the tracks are read from Mixed In Key's own library
// database (SQLite, opened read-only).
//
// The drop handler decodes the rows, looks up `database()`, and when there is one asks
// `tracks` for the files. Nothing here fails: whatever cannot be read gives fewer tracks.
// No shared state; every call opens and closes its own connection, on any thread.
namespace MixedInKeyCollection {

// The drag type whose data names the dragged rows.
inline constexpr std::string_view dragType = "ZUVCollectionDragType";

// The library database to read: of the "mikdb" files (extension exactly so) directly inside
// "Library/Application Support/Mixedinkey" in the home folder, the one modified last (on equal
// dates, the first by name). Nothing when there is none.
std::optional<FileUrl> database();

// The dragged rows: the integers of a property list (binary or XML) whose root is an array of
// integers; empty for anything else.
std::vector<std::int64_t> rows(std::string_view dragData);

// The track files of the dragged rows, in order: row 0 is the library (all its tracks), rows
// 1 and 2 name nothing, row n >= 3 is the top-level collection at position n - 3. A
// collection gives its own tracks in their collection order, then those of each
// sub-collection, depth first. Tracks whose file bookmark does not lead to an existing file
// are left out; repeats stay.
std::vector<FileUrl> tracks(const std::vector<std::int64_t>& rows, const FileUrl& database);

}  // namespace MixedInKeyCollection
