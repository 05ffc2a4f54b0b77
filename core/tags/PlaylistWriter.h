#pragma once

#include "config/FileUrl.h"

#include <optional>
#include <string>
#include <vector>

// The text of an extended M3U8 playlist of a set's tracks, so the set opens in other players.
// Builds text only; the set document's export writes it as UTF-8 to the chosen file. Pure.
namespace PlaylistWriter {

struct Entry {
    FileUrl file;
    std::string title;
    std::optional<std::string> artist;
    std::optional<double> duration;  // seconds

    bool operator==(const Entry&) const = default;
};

// "#EXTM3U", then per entry "#EXTINF:<seconds>,<artist - title>" and the file's decoded
// path, each line ending in one line feed; the text is UTF-8 throughout. Line breaks inside
// names become spaces and bytes of names that are not UTF-8 become U+FFFD; seconds are
// rounded half away from zero, -1 when unknown (or not finite). A path holding a line break
// would split its line, and one that is not UTF-8 would make the whole file unreadable as
// UTF-8, so such a file is written as its percent-encoded file URL.
std::string m3u8(const std::vector<Entry>& entries);

}  // namespace PlaylistWriter
