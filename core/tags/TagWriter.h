#pragma once

#include "config/FileUrl.h"

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

// Writes a star rating (0 to 3) into an audio file's own tags, changing as few bytes as the
// file allows:
// - MP3, WAV and AIFF files, and FLAC files that begin with an ID3v2 tag, carry the rating in
//   the rating byte of an ID3v2 popularimeter (POPM) frame. An existing frame gets only that
//   byte overwritten; a new frame goes into the tag's zero padding when it fits; otherwise the
//   tag is rebuilt with 1024 bytes of fresh padding. A file without a tag gets a new ID3v2.3
//   tag: in front of the audio in MP3, as a new chunk at the end of WAV ("id3 ") and AIFF
//   ("ID3 ").
// - Other FLAC files carry it as the Vorbis comment RATING=20, 40 or 60 (none for 0 stars) in
//   their first VORBIS_COMMENT block, which absorbs a change of length from a PADDING block
//   right behind it when it can.
//
// The pure functions below only describe the change; `setRating` carries it out. A layout the
// writer does not fully understand is refused with Failure::unsupported and nothing is written.
// No state is kept: every call may run on any thread.
namespace TagWriter {

using Bytes = std::vector<std::uint8_t>;

// The one error of the writer itself: the file's layout is not one it handles; nothing was
// written. Failures of the file system are Files::Failure.
class Failure : public std::runtime_error {
public:
    enum class Case { unsupported };

    static Failure unsupported() { return Failure(Case::unsupported); }

    Case failureCase;

    bool operator==(const Failure& other) const { return failureCase == other.failureCase; }

private:
    explicit Failure(Case c) : std::runtime_error("The file's tag layout cannot be rated"), failureCase(c) {}
};

// What must happen to a file's bytes.
struct Change {
    // Overwrite `bytes` at file offset `offset`; the file's length stays.
    struct Patch {
        std::int64_t offset = 0;
        Bytes bytes;
        bool operator==(const Patch&) const = default;
    };
    // Rewrite the whole file with `content`.
    struct Replace {
        Bytes content;
        bool operator==(const Replace&) const = default;
    };
    // The file already carries the rating; nothing is written.
    struct Unchanged {
        bool operator==(const Unchanged&) const = default;
    };

    std::variant<Patch, Replace, Unchanged> value;

    static Change patch(std::int64_t offset, Bytes bytes) { return {Patch{offset, std::move(bytes)}}; }
    static Change replace(Bytes content) { return {Replace{std::move(content)}}; }
    static Change unchanged() { return {Unchanged{}}; }

    bool operator==(const Change&) const = default;
};

// What must happen to one ID3v2 tag.
struct TagEdit {
    // Overwrite `bytes` at `offset`, counted from the tag's first byte; the tag's length stays.
    struct Patch {
        std::int64_t offset = 0;
        Bytes bytes;
        bool operator==(const Patch&) const = default;
    };
    // `tag` is the complete new tag, which takes the old one's place.
    struct Rebuilt {
        Bytes tag;
        bool operator==(const Rebuilt&) const = default;
    };
    // Nothing to do.
    struct Unchanged {
        bool operator==(const Unchanged&) const = default;
    };

    std::variant<Patch, Rebuilt, Unchanged> value;

    static TagEdit patch(std::int64_t offset, Bytes bytes) { return {Patch{offset, std::move(bytes)}}; }
    static TagEdit rebuilt(Bytes tag) { return {Rebuilt{std::move(tag)}}; }
    static TagEdit unchanged() { return {Unchanged{}}; }

    bool operator==(const TagEdit&) const = default;
};

// The file name extensions that can be rated (lower case).
inline constexpr std::array<std::string_view, 5> ratedExtensions{"mp3", "aif", "aiff", "wav", "flac"};

// Whether the file can be rated, told by its name alone: its extension, lower-cased, is one of
// `ratedExtensions`.
bool canRate(const FileUrl& url);

// Writes `rating` (0 to 3; callers never pass another value) into the tags of the local file
// at `url`. The kind of file is told by its content, never its name.
// - Nothing to change: the file is not opened for writing and keeps its modification time.
// - A change of the same length is written in place and flushed to storage.
// - Otherwise the new content is written to a temporary folder beside the file and renamed
//   over it in one step; the file keeps its mode, a symbolic link is followed to the file it
//   names (the link stays), and the temporary folder is removed whatever happens.
// Throws Failure::unsupported for a layout it does not handle (nothing written), and
// Files::Failure when reading, writing or replacing the file fails (the file is then as it
// was, or, for an in-place write, may hold the new bytes in part).
void setRating(std::int64_t rating, const FileUrl& url);

// ---- ID3v2 ----

// How `edit` clears a rating in a tag without a POPM frame.
enum class Clearing {
    leaveAbsent,     // no frame means 0 stars: nothing to write
    storeZeroFrame,  // write a frame with rating byte 0, for files that would otherwise read
                     // their stars from another field
};

// The edit that makes one ID3v2 tag carry `rating`. `tag` is the tag's complete bytes, exactly
// as many as its header says, or empty when the file has none (a rating above 0 then gives a
// new 1079-byte ID3v2.3 tag). Throws Failure::unsupported for a tag with unsynchronisation, a
// footer or the experimental flag, a version other than 2.3 or 2.4, a byte count unlike its
// header's, an extended header shorter than 6 bytes (not counting 2.3's size field), a
// damaged frame walk, a POPM frame with format flags or without a rating byte,
// and non-zero bytes after the frames when it has no POPM frame.
TagEdit edit(std::int64_t rating, std::span<const std::uint8_t> tag, Clearing clearing = Clearing::leaveAbsent);

// The 45-byte POPM frame for `ratingByte` in a tag of major version `major`: its size is
// syncsafe when the version is 4 and big-endian otherwise.
Bytes frame(std::uint8_t ratingByte, int major);

// The change that makes a RIFF (`bigEndian` false) or FORM (`bigEndian` true) file's first
// top-level "ID3 "/"id3 " chunk carry `rating`, or that appends such a chunk. `content` is the
// whole file. Throws Failure::unsupported for a chunk that runs past the end, 1 to 7 bytes
// after the last chunk, or a tag `edit` refuses.
Change changeChunk(std::int64_t rating, std::span<const std::uint8_t> content, bool bigEndian);

// 4 bytes of 7 bits each, most significant first; `value` must not exceed 268,435,455.
Bytes syncSafe(std::uint32_t value);

// 4 bytes, most significant first.
Bytes bigEndian32(std::uint32_t value);

// ---- FLAC ----

// The change that makes a FLAC file (`content` is the whole file, beginning with "fLaC") carry
// `rating` in its first VORBIS_COMMENT block, or that adds such a block after the first block.
// Throws Failure::unsupported for a metadata block or comment that runs past its end, or a
// comment body too long for a block.
Change changeFLAC(std::int64_t rating, std::span<const std::uint8_t> content);

// The comment block body `body` with every RATING comment (any letter case) removed and, for a
// rating above 0, "RATING=" and the stars times 20 appended as the last comment. The vendor
// text, the other comments in their order and any bytes after the comments stay. Throws
// Failure::unsupported when a length in the body points past its end.
Bytes comments(std::int64_t rating, std::span<const std::uint8_t> body);

}  // namespace TagWriter
