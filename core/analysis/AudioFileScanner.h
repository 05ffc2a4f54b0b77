#pragma once

#include "config/FileUrl.h"
#include "tags/PlaylistReader.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Turns what the user hands the application (dropped or chosen files, folders and playlists)
// into the ordered list of audio files to import. The set document's import, the set
// library's drop and a set that follows a folder call it. No state.
namespace AudioFileScanner {

// The lower-case extensions that make a file audio: mp3, aif, aiff, wav, flac, m4a.
const std::set<std::string>& supportedExtensions();

// Whether the URL's extension, lower-cased, is one of `supportedExtensions()`.
bool isAudio(const FileUrl& url);

// The audio files found in `items`, grouped by item in the given order:
// - a folder gives the audio files anywhere below it (hidden items and the inside of
//   packages skipped, linked folders not entered), sorted by full path in natural order;
// - an audio file gives itself;
// - a playlist gives its entries that are audio files and exist, in playlist order;
// - anything else, or a path where nothing exists, gives nothing.
// Repeats are kept. Never fails; blocking file-system work, so not on the UI thread.
std::vector<FileUrl> audioFiles(const std::vector<FileUrl>& items);

// What one given item is and what it yields, so that an import can say what it left out.
struct ItemScan {
    enum class Kind {
        audioFile,  // a file with an audio extension: yields itself
        folder,     // yields the audio files below it
        playlist,   // yields the entries that are audio files and exist
        missing,    // nothing is there: yields nothing
        other,      // a file of another type: yields nothing
    };
    FileUrl item;
    Kind kind = Kind::missing;
    std::vector<FileUrl> files;  // what it yields, as `audioFiles` gives them
    // A playlist's entries left out: named but not there, and there (or not) but not audio.
    std::size_t missing = 0;
    std::size_t notAudio = 0;
    // What kept a playlist from being read whole (`files`, `missing` and `notAudio` then
    // count the entries before its break), and its encoding when that was why.
    PlaylistReader::Reading::Failure failure = PlaylistReader::Reading::Failure::none;
    std::string encoding;

    bool operator==(const ItemScan&) const = default;
};

// `audioFiles` item by item: one scan per given item, in the given order.
std::vector<ItemScan> scan(const std::vector<FileUrl>& items);
// What `scans` yield, in order: `audioFiles` of their items.
std::vector<FileUrl> files(const std::vector<ItemScan>& scans);

// One folder's walk for callers that must tell a file that is gone from one that could not be
// seen: `files` as `audioFiles` gives them for the folder, and `unlisted` the folders below it
// (linked folders excepted) whose listing failed wholly or in part, so their contents are
// unknown.
struct FolderScan {
    std::vector<FileUrl> files;
    std::vector<FileUrl> unlisted;
};

// The walk of `folder`; nullopt when the folder itself cannot be listed (missing, not a
// folder, no permission, I/O error).
std::optional<FolderScan> scanFolder(const FileUrl& folder);

}  // namespace AudioFileScanner
