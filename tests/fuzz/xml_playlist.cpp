// XML playlists and DJ libraries (XSPF, folder files, XML and NML libraries) streamed through
// the XML reader into the playlist handler.

#include "FuzzSupport.h"
#include "platform/XmlStreamParser.h"
#include "tags/XMLPlaylist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    XMLPlaylist handler(FileUrl::fromPath(FuzzSupport::scratch().path().string(), true));
    (void)XmlStreamParser::parse(FuzzSupport::text(data, size), handler);
    (void)handler.result();
    return 0;
}
