/*
 * Checks the exact text of an extended M3U playlist: a header line, then an information line and a
 * location line for each entry. One group of cases varies title, artist and duration over a fixed
 * path, the other varies the path.
 */
#include "tags/PlaylistWriter.h"

#include <gtest/gtest.h>

namespace {

using PlaylistWriter::Entry;

Entry entry(const std::string& path, std::string title, std::optional<std::string> artist = std::nullopt,
            std::optional<double> duration = std::nullopt) {
    return Entry{FileUrl::fromPath(path), std::move(title), std::move(artist), duration};
}

}  // namespace

TEST(PlaylistWriter, EmptyPlaylistIsTheHeaderLine) { EXPECT_EQ(PlaylistWriter::m3u8({}), "#EXTM3U\n"); }

TEST(PlaylistWriter, InformationLines) {
    // Seconds round half up, so 0.5 gives 1, and an unknown or infinite duration gives -1. Line
    // breaks and runs of blanks become one space, a blank part drops the " - ", and each invalid
    // UTF-8 byte here becomes U+FFFD.
    const struct {
        Entry entry;
        std::string line;
    } cases[] = {
        {entry("/m/a.mp3", "Song", std::nullopt, 215.5), "#EXTINF:216,Song"},
        {entry("/m/a.mp3", "Song", std::nullopt, 215.4), "#EXTINF:215,Song"},
        {entry("/m/a.mp3", "Song", std::nullopt, 0.5), "#EXTINF:1,Song"},
        {entry("/m/a.mp3", "Song"), "#EXTINF:-1,Song"},
        {entry("/m/a.mp3", "Song", std::nullopt, std::numeric_limits<double>::infinity()), "#EXTINF:-1,Song"},
        {entry("/m/a.mp3", "Song", "Artist", 60), "#EXTINF:60,Artist - Song"},
        {entry("/m/a.mp3", "Song", "Two\r\nLines\u2028Here", 60), "#EXTINF:60,Two Lines Here - Song"},
        {entry("/m/a.mp3", " \t \t", "\tArtist ", 1), "#EXTINF:1,Artist"},
        {entry("/m/a.mp3", "", "", 1), "#EXTINF:1,"},
        {entry("/m/a.mp3", "\n\n", std::nullopt, 2), "#EXTINF:2,"},
        {entry("/m/a.mp3", "Gr\xFCn", "\xC3", 2), "#EXTINF:2,\xEF\xBF\xBD - Gr\xEF\xBF\xBDn"},  // not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlaylistWriter::m3u8({c.entry}), "#EXTM3U\n" + c.line + "\n/m/a.mp3\n") << c.line;
    }
}

TEST(PlaylistWriter, LocationsArePlainPathsOnOneLineEach) {
    // A line break or a byte that is not UTF-8 cannot stand in a line of text, so such a path
    // becomes a file URL. There the percent sign must be escaped too, as %25.
    const std::string text = PlaylistWriter::m3u8(
        {entry("/Music/My Set/Caf\u00E9 Song.mp3", "A", std::nullopt, 1), entry("/Music/Two\nLines.mp3", "B", std::nullopt, 2),
         entry("/Music/Old Drive/Gr\xFCn 100%.mp3", "C", std::nullopt, 3)});
    EXPECT_EQ(text,
              "#EXTM3U\n#EXTINF:1,A\n/Music/My Set/Caf\u00E9 Song.mp3\n"
              "#EXTINF:2,B\nfile:///Music/Two%0ALines.mp3\n"
              "#EXTINF:3,C\nfile:///Music/Old%20Drive/Gr%FCn%20100%25.mp3\n");
}
