#pragma once

#include "config/FileUrl.h"
#include "tags/TagFields.h"

#include <cstdint>
#include <span>

// Reads the tag fields of one audio file (MP3, FLAC, WAV or AIFF) without reading its audio.
// The kind of file is told by its first bytes, never by its name:
// - an ID3v2 tag at the very start (MP3, and FLAC with a tag in front of its metadata; a
//   FLAC's own Vorbis comments then add the names the ID3v2 tag lacks);
// - the first VORBIS_COMMENT block of a FLAC file;
// - the first top-level "ID3 " or "id3 " chunk of a RIFF (WAV) or FORM (AIFF) file.
// Any other file, including MP3 without a leading tag and M4A, yields no fields.
//
// Stateless; every call opens and closes its own handle, so calls may run on any thread at
// once. Files are read with positioned reads, and no size read from a file makes it allocate
// more than the file holds.
namespace TagReader {

// The fields of the file at `url` (a local file URL). Throws TagReaderError::unreadable(url)
// when the file cannot be opened as a regular file for reading, and std::system_error when
// reading the opened file fails. Damaged or truncated tag data never throws: reading stops
// there and keeps what was decoded.
TagFields readFields(const FileUrl& url);

// The fields of one Vorbis comment block body (little-endian vendor length, vendor text,
// comment count, then each comment's length and "NAME=value" bytes): names upper-cased, values
// trimmed, the first comment of a name winning. Never fails: damage ends the walk, keeping the
// comments before it.
TagFields parseVorbisComments(std::span<const std::uint8_t> body);

}  // namespace TagReader
