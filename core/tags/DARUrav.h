#pragma once

#include "config/CamelotKey.h"
#include "config/FileUrl.h"
#include "tags/TagFields.h"
#include "tags/TrackTags.h"

#include <cstdint>
#include <optional>
#include <string_view>

// Turns the raw tag fields of a file into `TrackTags`, following the conventions of Mixed In
// Key, a key and energy analysis program that writes its results into each track's tags: the
// key in "INITIALKEY", the energy level in "ENERGYLEVEL", and both in short form at the start
// of the comment ('8A - Energy 6', '1A - 7'). Keys come out in Camelot notation whichever
// notation the tag used. Pure functions; interpretation never fails.
namespace DARUrav {

// What the leading parts of a comment say.
struct CommentReading {
    std::optional<CamelotKey> key{};
    std::optional<std::int64_t> energy{};

    bool operator==(const CommentReading&) const = default;
};

// The tags of the file at `url`: its fields read by TagReader::readFields and interpreted.
// Read failures (TagReaderError, std::system_error) are passed on unchanged.
TrackTags read(const FileUrl& url);

// The track tags that `fields` (upper-case names as TagReader gives them) say. Each member is
// decided on its own; a missing or unusable field leaves just that member absent:
// - title, artist, genre: "TITLE", "ARTIST", "GENRE" as stored, when not empty;
// - key: "INITIALKEY" when it parses as a key, otherwise the key of the comment;
// - energy: "ENERGYLEVEL" when it is a whole number 1 to 10, otherwise the comment's energy;
// - bpm: "BPM" as a C-notation number ("," read as "."), when above 0;
// - rating: the stars of "POPM" when readable, otherwise those of "RATING".
TrackTags interpret(const TagFields& fields);

// The key and energy at the start of a comment. The comment is cut at every "-" into parts
// (empty parts dropped, spaces and tabs trimmed); walking them in order, a part is tried as a
// key while none is found, and otherwise, while no energy is found, as an energy (after an
// optional leading "energy" in any case). Once both are found the rest is ignored.
CommentReading parseComment(std::string_view comment);

}  // namespace DARUrav
