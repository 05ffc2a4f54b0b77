#pragma once

#include "config/FileUrl.h"
#include "platform/Volumes.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads playlists and DJ libraries into the audio-file locations they name, so that a whole
// playlist can be imported into a set: text playlists (M3U, M3U8, PLS, and pasted text),
// crate files, and the XML formats that `XMLPlaylist` understands.
//
// Reading never fails: an unreadable or unknown file gives an empty list, a file that breaks
// off partway gives the entries before the break, and an entry that cannot be resolved is
// skipped; `read` says which of these happened. Results are file URLs in playlist order
// without repeats.
// Whether an entry exists or is audio is left to the caller, except where an entry leaves the
// choice between several candidate places (crates, one DJ library, a path on another
// system's drive, an XSPF location that may or may not be percent-encoded), which is decided
// by looking at the disk. No state; every operation may run on any thread.
namespace PlaylistReader {

// The lower-case extensions of files this reader understands.
const std::set<std::string>& supportedExtensions();

// Whether the URL's extension, lower-cased, is one of `supportedExtensions()`.
bool isPlaylist(const FileUrl& url);

// What reading a playlist or library file gave: its entries, and what kept it from being
// read whole when something did, so that an empty list can be told apart from a file that
// names nothing, and a file cut short from a whole one.
struct Reading {
    enum class Failure {
        none,
        unreadable,       // not a regular file, its bytes could not be read, or an XML document
                          // refused before its first element
        otherFormat,      // an XML document in none of the vocabularies read (a property-list library)
        unknownEncoding,  // an XML document in an encoding it cannot be read in: `encoding`
        damaged,          // broken off partway (malformed XML, a text with a run of zero bytes
                          // or half a character at its end, a crate whose last record does not
                          // fit): `entries` are those named before the break
    };
    std::vector<FileUrl> entries;
    Failure failure = Failure::none;
    std::string encoding;  // the name the document declares, for `unknownEncoding`

    bool operator==(const Reading&) const = default;
};

// The playlist or library file at `file`, read by its extension.
Reading read(const FileUrl& file);

// The entries of the playlist or library file at `file`: `read(file).entries`.
std::vector<FileUrl> tracks(const FileUrl& file);

// Text-playlist bytes as UTF-8 text, decoded the way the programs that write playlists encode
// them: UTF-8 (with or without a byte-order mark), UTF-16 of either byte order after its
// byte-order mark, and otherwise Windows-1252 (which reads every Latin 1 file the same, but
// for the typographic marks Windows programs write in place of its control characters).
std::string playlistText(std::string_view bytes);

// The entries of text-playlist content. Relative entries are resolved against `base` and
// dropped when there is none (pasted text). Text that opens with "[playlist]" is read as PLS
// (`plsTracks`); in other text a line "File<digits>=" counts for what follows the "=".
std::vector<FileUrl> tracksInText(std::string_view text, const std::optional<FileUrl>& base);

// The entries of PLS content: the values of its numbered "File<digits>=" keys only, in the
// order of their numbers (in the file's order where a number repeats). Titles, lengths, the
// entry count, the version and any other line name no entry.
std::vector<FileUrl> plsTracks(std::string_view text, const std::optional<FileUrl>& base);

// The entries of crate bytes, and whether they break off in a record that does not fit
// (`Failure::damaged`). Track paths are relative to the root of `volume`, the volume
// the crate lies on; each track becomes the first existing place among the volume and the
// start-up volume "/", else the first place.
Reading crate(std::string_view data, const std::optional<FileUrl>& volume);
// The entries of crate bytes: `crate(data, volume).entries`.
std::vector<FileUrl> serato(std::string_view data, const std::optional<FileUrl>& volume);

// One playlist entry as a file URL: "file:" URLs (percent escapes decoded, host dropped),
// absolute paths, "~" paths, and otherwise paths relative to `base` (backslashes read as
// slashes, "." and ".." resolved). Nothing for a relative entry without base, another URL
// scheme or an unusable "file:" URL. An entry ending in "/" gives a folder URL. An absolute
// path on another system's drive ("/Volumes/NAME/…", as a Mac writes it) that does not exist
// is looked for where a drive of that name is mounted here (`Volumes::Lookup::located`).
std::optional<FileUrl> file(std::string_view entry, const std::optional<FileUrl>& base);
// The same, with the mount table of a reader that resolves many entries.
std::optional<FileUrl> file(std::string_view entry, const std::optional<FileUrl>& base, Volumes::Lookup& volumes);

// The first of the absolute `candidates` that exists on disk (file or folder), else the
// first; nothing for an empty list.
std::optional<FileUrl> existing(const std::vector<std::string>& candidates);

// The tag-length-payload records of `data` (4-letter tag, 32-bit big-endian length,
// payload), in order; stops before a record that does not fit. The payloads are views into
// `data`.
std::vector<std::pair<std::string, std::string_view>> fields(std::string_view data);

// `urls` without repeats, comparing standardized paths; the first occurrence stays, as given.
std::vector<FileUrl> unique(const std::vector<FileUrl>& urls);

}  // namespace PlaylistReader
