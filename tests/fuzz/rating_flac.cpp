// The rating writer's change of a FLAC file's metadata blocks (the Vorbis comment block, the
// padding behind it, or a new block), checked by applying it and asking again.

#include "RatingChange.h"
#include "tags/TagReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RatingChange::check(data, size, [](std::int64_t rating, std::span<const std::uint8_t> content) {
        return TagWriter::changeFLAC(rating, content);
    });
    // The reader walks the same blocks.
    if (size > 0) {
        const auto file = FuzzSupport::scratch().write("track.flac", FuzzSupport::text(data + 1, size - 1));
        (void)TagReader::readFields(FileUrl::fromPath(file.string()));
    }
    return 0;
}
