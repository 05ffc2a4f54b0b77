// The rating writer's change of the "ID3 " or "id3 " chunk of a RIFF (WAV) or FORM (AIFF)
// file, told apart by the file's first bytes as the writer does, checked by applying it and
// asking again.

#include "RatingChange.h"
#include "tags/TagReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool bigEndian = size >= 2 && data[1] == 'F';
    RatingChange::check(data, size, [bigEndian](std::int64_t rating, std::span<const std::uint8_t> content) {
        return TagWriter::changeChunk(rating, content, bigEndian);
    });
    // The reader walks the same chunks.
    if (size > 0) {
        const auto file = FuzzSupport::scratch().write(bigEndian ? "track.aiff" : "track.wav", FuzzSupport::text(data + 1, size - 1));
        (void)TagReader::readFields(FileUrl::fromPath(file.string()));
    }
    return 0;
}
