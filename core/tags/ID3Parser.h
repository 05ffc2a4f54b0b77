#pragma once

#include "tags/TagFields.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Reads one ID3v2 tag (versions 2.3 and 2.4) from its bytes into tag fields, and provides the
// tag-header arithmetic that the rating writer relies on. Pure functions; safe on any thread.
//
// Fields produced: "TITLE", "ARTIST", "GENRE", "INITIALKEY", "BPM" from the text frames below,
// the upper-cased description of each TXXX frame, "COMMENT" from the first COMM frame with an
// empty description, and "POPM" (the rating byte as decimal text) from the first POPM frame.
namespace ID3Parser {

struct TextFrame {
    std::string_view frameID;
    std::string_view fieldName;
};

// The text frames read, with the field each one fills.
inline constexpr std::array<TextFrame, 5> textFrames{{
    {"TIT2", "TITLE"},
    {"TPE1", "ARTIST"},
    {"TCON", "GENRE"},
    {"TKEY", "INITIALKEY"},
    {"TBPM", "BPM"},
}};

// The fields of the tag whose first header byte is `tag[0]`. `tag` may hold fewer or more
// bytes than the tag's size field says. Never fails: a wrong version yields no fields, and
// damage ends the frame walk keeping what was decoded before it. The first frame that yields
// a name wins.
TagFields parse(std::span<const std::uint8_t> tag);

// The total size of the tag (size field plus the 10 header bytes; a footer is not counted)
// whose header starts `header`, or nothing when `header` has fewer than 10 bytes or does not
// begin with "ID3". Version and flags are not checked.
std::optional<std::uint64_t> tagSize(std::span<const std::uint8_t> header);

// The syncsafe integer (7 bits per byte, most significant first) of the 4 bytes at `at`.
// The caller guarantees the 4 bytes exist.
std::uint32_t syncSafe(std::span<const std::uint8_t> bytes, std::size_t at);

// The unsigned big-endian integer of the 4 bytes at `at`. The caller guarantees they exist.
std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace ID3Parser
