// Text playlists (M3U, M3U8, PLS) read from a file, whose bytes decide between UTF-8, UTF-16
// and Windows-1252, as an M3U8 and as a PLS, and the same text pasted without a folder to
// resolve against.

#include "FuzzSupport.h"
#include "tags/PlaylistReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = FuzzSupport::scratch().write("list.m3u8", FuzzSupport::text(data, size));
    (void)PlaylistReader::tracks(FileUrl::fromPath(file.string()));
    const auto pls = FuzzSupport::scratch().write("list.pls", FuzzSupport::text(data, size));
    (void)PlaylistReader::tracks(FileUrl::fromPath(pls.string()));
    (void)PlaylistReader::tracksInText(FuzzSupport::text(data, size), std::nullopt);
    return 0;
}
