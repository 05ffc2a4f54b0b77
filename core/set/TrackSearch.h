#pragma once

#include "config/FileUrl.h"
#include "tags/TrackTags.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Finding a track across all of the user's sets: an index with one item per distinct song
// (`DuplicateSongs` decides what is one song) remembering the sets that hold it, and the
// matching of items against the terms of a typed query. Reads set files from disk, knows
// nothing of open documents; no state of its own, any thread.
namespace TrackSearch {

// One song of the index. `file` (standardized) is its identity; `tags` are what the caller's
// lookup said about that file; `sets` are the set files holding the song, in the order the
// caller listed the sets. The folded search text is kept with the item, so matching a
// keystroke's terms costs no Unicode work; `addSet` keeps it in step.
class Item {
public:
    Item(FileUrl file, TrackTags tags, std::vector<FileUrl> sets = {});

    const FileUrl& file() const { return file_; }
    const TrackTags& tags() const { return tags_; }
    const std::vector<FileUrl>& sets() const { return sets_; }

    // Appends a set the song was added to (the search model calls it only when `isIn` is
    // false for that set).
    void addSet(const FileUrl& set);

    // The tags' title when present (even empty), else the file's name without extension.
    std::string title() const;

    // Whether every term occurs in the item's folded search text (title, artist, genre,
    // Camelot key, "E" + energy, rounded tempo, file name and set names). No terms match
    // every item. Terms are expected as `terms` gives them.
    bool matches(const std::vector<std::string>& terms) const;

    // Whether one of `sets`, standardized, is `set` standardized.
    bool isIn(const FileUrl& set) const;

    bool operator==(const Item& other) const {
        return file_ == other.file_ && tags_ == other.tags_ && sets_ == other.sets_;
    }

private:
    void refreshSearchText();

    FileUrl file_;
    TrackTags tags_;
    std::vector<FileUrl> sets_;
    std::string searchText_;
};

// Reads the set files `sets` (each listed once) and returns one item per distinct song,
// sorted by artist (absent first) and title in the natural order of names. Files are looked
// up in `tags` once each, standardized. Sets that cannot be read or decoded, or that have
// another version, are left out; nothing fails.
std::vector<Item> index(const std::vector<FileUrl>& sets, const std::function<TrackTags(const FileUrl&)>& tags);

// The query folded (case and diacritics, the dotless ı as an i) and split at white space,
// empty pieces dropped.
std::vector<std::string> terms(std::string_view query);

}  // namespace TrackSearch
