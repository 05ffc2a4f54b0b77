// Crate files: tag-length-payload records whose track paths are UTF-16 text relative to the
// volume the crate lies on.

#include "FuzzSupport.h"
#include "tags/PlaylistReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FileUrl volume = FileUrl::fromPath(FuzzSupport::scratch().path().string(), true);
    (void)PlaylistReader::serato(FuzzSupport::text(data, size), volume);
    (void)PlaylistReader::serato(FuzzSupport::text(data, size), std::nullopt);
    return 0;
}
