#pragma once

#include "config/FileUrl.h"
#include "tags/TrackTags.h"

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

// The one rule by which two tracks are the same song: the same file (by standardized path),
// or the same artist and title, or, for tracks without a usable title, the same file name.
// Letter case, diacritics and runs of white space never make two songs different. Used by
// imports into a set, the search panel and the track search. Pure functions; any thread.
namespace DuplicateSongs {

struct Song {
    FileUrl file;
    TrackTags tags;  // only title and artist matter here

    bool operator==(const Song&) const = default;
};

// The song key: "tags:" + artist + U+001F + title when the normalized title is not empty
// (an absent artist counts as empty), else "name:" + the file's name without extension; each
// text folded (case and diacritics) with its white-space runs made one space and trimmed.
std::string key(const Song& song);

// Both keys of every song it was built from: the song key and the path key ("file:" + the
// standardized path, not case-folded).
struct Catalog {
    explicit Catalog(const std::vector<Song>& songs);

    // Whether the song's path key or song key is in the catalog.
    bool contains(const Song& song) const;

    std::unordered_set<std::string> keys;
};

// The positions (ascending, from 0) of the songs in `newSongs` that share a key with a song
// of `existing` or with an earlier song of `newSongs`. Linear in the number of songs.
std::vector<std::size_t> indices(const std::vector<Song>& newSongs, const std::vector<Song>& existing);

}  // namespace DuplicateSongs
