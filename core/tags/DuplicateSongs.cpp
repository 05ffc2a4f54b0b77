/*
 * Detects repeated songs by giving each one two text keys, one for its path and one for its tags
 * or file name, and looking for either in a hash set. Catalog holds these keys for single lookups,
 * while indices starts from a catalog's keys and adds to them as it goes. The key prefixes keep
 * the kinds of key apart within the one set.
 */
#include "tags/DuplicateSongs.h"

#include "platform/Text.h"

namespace DuplicateSongs {

namespace {

std::string normalized(std::string_view text) {
    std::string joined;
    for (const std::string& piece : Text::splitWhitespace(Text::folded(text))) {
        if (!joined.empty()) joined += ' ';
        joined += piece;
    }
    return joined;
}

std::string pathKey(const Song& song) { return "file:" + song.file.standardizedPath(); }

std::string baseName(const FileUrl& file) {
    std::string name = file.lastPathComponent();
    const std::string extension = file.pathExtension();
    // The extra 1 removes the dot: "song.mp3" has 8 characters and keeps 4.
    if (!extension.empty()) name.resize(name.size() - extension.size() - 1);
    return name;
}

}  // namespace

std::string key(const Song& song) {
    if (song.tags.title) {
        std::string title = normalized(*song.tags.title);
        if (!title.empty()) return "tags:" + normalized(song.tags.artist.value_or("")) + '\x1F' + title;
    }
    return "name:" + normalized(baseName(song.file));
}

Catalog::Catalog(const std::vector<Song>& songs) {
    keys.reserve(songs.size() * 2);
    for (const Song& song : songs) {
        keys.insert(pathKey(song));
        keys.insert(key(song));
    }
}

bool Catalog::contains(const Song& song) const { return keys.contains(pathKey(song)) || keys.contains(key(song)); }

std::vector<std::size_t> indices(const std::vector<Song>& newSongs, const std::vector<Song>& existing) {
    std::unordered_set<std::string> seen = Catalog(existing).keys;
    std::vector<std::size_t> duplicates;
    for (std::size_t i = 0; i < newSongs.size(); ++i) {
        // Both inserts run before the test, since joining them with || would skip the second and
        // leave the song key unrecorded for later songs.
        const bool newPath = seen.insert(pathKey(newSongs[i])).second;
        const bool newSong = seen.insert(key(newSongs[i])).second;
        if (!newPath || !newSong) duplicates.push_back(i);
    }
    return duplicates;
}

}  // namespace DuplicateSongs
