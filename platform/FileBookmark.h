#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>

// File bookmarks as other applications store them in their libraries ("book" records: a
// header, then tables of contents whose entries point at typed items). Resolution is best
// effort: the bookmark's recorded path is looked up on this system, with a volume it names
// ("/Volumes/NAME/…") also looked for under the mount points called NAME. Nothing is ever
// mounted and the user is never asked.
namespace FileBookmark {

// The absolute path recorded in the bookmark (its path components joined under "/"), or
// nothing when the bytes are not a bookmark or carry no path. Never throws.
std::optional<std::string> recordedPath(std::string_view data);

// The existing file or folder the bookmark points to, or nothing when the bytes carry no path
// or nothing exists at any of its places. Never throws.
std::optional<std::filesystem::path> resolve(std::string_view data);

}  // namespace FileBookmark
