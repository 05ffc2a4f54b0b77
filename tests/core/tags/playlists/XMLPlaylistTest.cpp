/*
 * Checks how playlists and track libraries stored as XML turn into an ordered list of file paths.
 * Every test but the one for NML keys writes a document into a temporary folder, reads that file
 * through PlaylistReader and compares the paths; the key test calls XMLPlaylist::traktor directly.
 * XmlLibrary does the writing and reading where only the paths matter, while the tests that also
 * look at the kind of failure call PlaylistReader::read themselves. Relative entries are expected
 * below the playlist's own folder, so those expectations are put together at run time.
 */
#include "tags/PlaylistReader.h"
#include "tags/XMLPlaylist.h"

#include "PlaylistFiles.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using PlaylistFiles::paths;
using PlaylistFiles::utf16le;

namespace {

// Writes `document` as <name> in a fresh folder and reads it back through the reader.
class XmlLibrary {
public:
    // One library can read several documents: each name becomes another file in the same folder,
    // and relative entries in any of them resolve against that folder.
    std::vector<std::string> read(std::string_view name, std::string_view document) {
        PlaylistFiles::write(dir_.path() / name, document);
        return paths(PlaylistReader::tracks(PlaylistFiles::fileUrl(dir_.path() / name)));
    }
    // Tests put this in front of the relative entries they expect, since the folder's name is not
    // known beforehand.
    fs::path folder() const { return dir_.path(); }

private:
    Fixtures::TempDir dir_;
};

// Deliberately left without its closing root tag, so that each case can append a PLAYLISTS part
// and then close the document. Id 2 occurs twice, one track has no id and id 9 points to the web;
// the cases below depend on these oddities. The parenthesis in "two%20(mix).mp3" does not end the
// raw string, because a dot and not a quote follows it.
const char* rekordboxCollection = R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0">
  <PRODUCT Name="x" Version="6"/>
  <COLLECTION Entries="4">
    <TRACK TrackID="1" Name="One" Location="file://localhost/music/one.mp3"/>
    <TRACK TrackID="2" Name="Two" Location="file://localhost/music/two%20(mix).mp3"/>
    <TRACK TrackID="3" Name="Three" Location="file://localhost/music/three.mp3"/>
    <TRACK TrackID="2" Name="Again" Location="file://localhost/music/again.mp3"/>
    <TRACK Name="No id" Location="file://localhost/music/noid.mp3"/>
    <TRACK TrackID="9" Name="Web" Location="https://example.com/nine.mp3"/>
  </COLLECTION>
)";

}  // namespace

// Six locations give three entries. The one outside trackList is ignored, the web address is left
// out and the second music/a.mp3 is dropped as a duplicate. White space and line breaks around
// music/b.mp3 are trimmed, and %23 in the file URL becomes "#".
TEST(XMLPlaylist, XspfLocations) {
    XmlLibrary library;
    const std::string folder = library.folder().string();
    const auto entries = library.read("list.xspf", R"(<?xml version="1.0"?>
<playlist version="1" xmlns="http://xspf.org/ns/0/">
  <location>outside/tracklist.mp3</location>
  <trackList>
    <track><location>music/a.mp3</location></track>
    <track><location>
        music/b.mp3
    </location><title>B</title></track>
    <track><location>file:///abs/c%23.mp3</location></track>
    <track><location>http://example.com/d.mp3</location></track>
    <track><location>music/a.mp3</location></track>
  </trackList>
</playlist>)");
    EXPECT_EQ(entries, (std::vector<std::string>{folder + "/music/a.mp3", folder + "/music/b.mp3", "/abs/c#.mp3"}));
}

// Percent escapes are decoded even in relative locations, with exceptions that keep the written
// name: a file that exists under it, an escape that is not hexadecimal (%zz), and %00, whose
// decoded zero byte cannot be part of a file name.
TEST(XMLPlaylist, XspfLocationsAreUriReferences) {
    XmlLibrary library;
    const std::string folder = library.folder().string();
    // "100%25 Pure.mp3" exists under its written name, so that name is kept.
    PlaylistFiles::touch(library.folder() / "100%25 Pure.mp3");
    // Only the third location has a file on disk, so the decoded names of the first two show that
    // decoding does not depend on the file being there.
    const auto entries = library.read("list.xspf", R"(<?xml version="1.0"?>
<playlist version="1" xmlns="http://xspf.org/ns/0/"><trackList>
  <track><location>Caf%C3%A9%20del%20Mar.flac</location></track>
  <track><location>sub/Track%2001.mp3</location></track>
  <track><location>100%25 Pure.mp3</location></track>
  <track><location>odd%zz.mp3</location></track>
  <track><location>nul%00.mp3</location></track>
</trackList></playlist>)");
    EXPECT_EQ(entries, (std::vector<std::string>{folder + "/Caf\xC3\xA9 del Mar.flac", folder + "/sub/Track 01.mp3",
                                                 folder + "/100%25 Pure.mp3", folder + "/odd%zz.mp3", folder + "/nul%00.mp3"}));
}

// Entries keep the order of the document, b before a, and are not sorted. A song without a path
// attribute is skipped without ending the list, and a relative path is taken from the folder the
// list lies in.
TEST(XMLPlaylist, FolderFileSongPaths) {
    XmlLibrary library;
    EXPECT_EQ(library.read("Warmup.vdjfolder", R"(<?xml version="1.0" encoding="UTF-8"?>
<VirtualFolder>
  <song path="/home/me/Music/b.mp3" size="1" />
  <song idx="2" />
  <song path="/home/me/Music/a.mp3" />
  <song path="rel/c.flac" />
</VirtualFolder>)"),
              (std::vector<std::string>{"/home/me/Music/b.mp3", "/home/me/Music/a.mp3", library.folder().string() + "/rel/c.flac"}));
}

// A playlist's keys are either track ids, looked up in the collection, or locations that stand for
// themselves. When the playlists yield nothing, the whole collection is the result.
TEST(XMLPlaylist, RekordboxPlaylistsAndCollection) {
    struct Case {
        const char* name;
        std::string playlists;
        std::vector<std::string> expected;
    };
    // What the fallback gives, in collection order: both tracks with id 2 are in it, while the
    // track without an id and the web address are not.
    const std::vector<std::string> wholeCollection{"/music/one.mp3", "/music/two (mix).mp3", "/music/three.mp3", "/music/again.mp3"};
    // A location key need not occur in the collection, as /other/x y.mp3 shows. In "only unknown
    // ids", 42 is missing from the collection and 9 is a web address, so nothing is left and the
    // fallback applies. In the folder case, playlist A sets keys to locations; the folder's
    // KeyType="0" is ignored, so its own track is still read as a location. Playlist B has no
    // KeyType and goes back to ids, which turns 3 and 1 into three.mp3 and one.mp3.
    const Case cases[] = {
        {"playlist by id",
         R"(<PLAYLISTS><NODE Type="0" Name="ROOT" Count="1">
              <NODE Name="Set" Type="1" KeyType="0" Entries="2"><TRACK Key="2"/><TRACK Key="3"/></NODE>
            </NODE></PLAYLISTS>)",
         {"/music/two (mix).mp3", "/music/three.mp3"}},
        {"playlist by location",
         R"(<PLAYLISTS><NODE Type="0" Name="ROOT">
              <NODE Name="Set" Type="1" KeyType="1"><TRACK Key="file://localhost/other/x%20y.mp3"/><TRACK Key="file://localhost/music/one.mp3"/></NODE>
            </NODE></PLAYLISTS>)",
         {"/other/x y.mp3", "/music/one.mp3"}},
        {"no playlists", "", wholeCollection},
        {"only unknown ids", R"(<PLAYLISTS><NODE Type="1"><TRACK Key="42"/><TRACK Key="9"/></NODE></PLAYLISTS>)", wholeCollection},
        {"each playlist sets its own kind; folders change nothing",
         R"(<PLAYLISTS><NODE Type="0" Name="ROOT">
              <NODE Name="A" Type="1" KeyType="1"><TRACK Key="file://localhost/loc/a.mp3"/></NODE>
              <NODE Name="Folder" Type="0" KeyType="0">
                <TRACK Key="file://localhost/loc/b.mp3"/>
                <NODE Name="B" Type="1"><TRACK Key="3"/><TRACK Key="1"/></NODE>
              </NODE>
            </NODE></PLAYLISTS>)",
         {"/loc/a.mp3", "/loc/b.mp3", "/music/three.mp3", "/music/one.mp3"}},
        {"a track in two playlists comes once",
         R"(<PLAYLISTS><NODE Type="1"><TRACK Key="3"/></NODE><NODE Type="1"><TRACK Key="1"/><TRACK Key="3"/></NODE></PLAYLISTS>)",
         {"/music/three.mp3", "/music/one.mp3"}},
        {"repeated id: first track wins", R"(<PLAYLISTS><NODE Type="1"><TRACK Key="2"/></NODE></PLAYLISTS>)",
         {"/music/two (mix).mp3"}},
    };
    for (const Case& c : cases) {
        XmlLibrary library;
        // The closing tag appended here completes the constant, so each case is a well-formed
        // document, also with an empty playlists part.
        EXPECT_EQ(library.read("rekordbox.xml", std::string(rekordboxCollection) + c.playlists + "</DJ_PLAYLISTS>"), c.expected)
            << c.name;
    }
}

// A key is tried against the disk first: the components may lie below "/" or below a mount point
// with the volume's name. If the file is found nowhere, the path from "/" is still returned, so
// only a key without any "/:" gives no result.
TEST(XMLPlaylist, TraktorLocations) {
    Fixtures::TempDir dir;
    // Paths written the NML way: a volume name, then "/:" between components.
    std::string directory;
    // Iterating an absolute path yields the root "/" first, which has to be skipped. A folder
    // /tmp/x becomes "/:tmp/:x", and the separator added after the loop lets a file name follow
    // directly.
    for (const auto& part : dir.path()) {
        if (part != "/") directory += "/:" + part.string();
    }
    directory += "/:";
    PlaylistFiles::touch(dir.path() / "a.mp3");

    struct Case {
        std::string key;
        std::optional<std::string> expected;
    };
    // The last two keys contain no "/:" at all; plain colons do not count as separators. The
    // mountinfo case needs a system with /proc mounted, as on Linux.
    const Case cases[] = {
        {"Data" + directory + "a.mp3", (dir.path() / "a.mp3").string()},  // exists from "/"
        {"Data/:Users/:me/:Music/:a.mp3", "/Users/me/Music/a.mp3"},          // nowhere: from "/"
        {"/:Users/:me/:a.mp3", "/Users/me/a.mp3"},                           // no volume name
        // A volume found by its mount point's name: /proc is mounted here as "proc".
        {"proc/:self/:mountinfo", "/proc/self/mountinfo"},
        {"Data:Users:me:a.mp3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = XMLPlaylist::traktor(c.key);
        // Wrapping the path in an optional keeps "no URL" apart from a URL with an empty path, and
        // a mismatch fails the comparison instead of dereferencing an empty result.
        EXPECT_EQ(url ? std::optional(url->path()) : std::nullopt, c.expected) << c.key;
    }
}

TEST(XMLPlaylist, TraktorPlaylistsOrWholeCollection) {
    // Entry B has no volume and is still expected, while entry C has no file name and must not
    // show up as a bare folder.
    const std::string collection = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<NML VERSION="19"><HEAD COMPANY="x" PROGRAM="y"/>
<COLLECTION ENTRIES="3">
  <ENTRY TITLE="A"><LOCATION DIR="/:Users/:me/:Music/:" FILE="a.mp3" VOLUME="Macintosh HD" VOLUMEID="x"/></ENTRY>
  <ENTRY TITLE="B"><LOCATION DIR="/:Users/:me/:Music/:" FILE="b.mp3"/></ENTRY>
  <ENTRY TITLE="C"><LOCATION DIR="/:Users/:me/:Music/:" VOLUME="Data"/></ENTRY>
</COLLECTION>
)";
    // Lists b before a, the reverse of the collection, so the result shows which part it came
    // from. Between them stand a key of another type and one without a separator; both are skipped
    // and the reading goes on to the next entry.
    const std::string playlists = R"(<PLAYLISTS><NODE TYPE="FOLDER" NAME="$ROOT"><SUBNODES COUNT="1">
  <NODE TYPE="PLAYLIST" NAME="Set"><PLAYLIST ENTRIES="3" TYPE="LIST">
    <ENTRY><PRIMARYKEY TYPE="TRACK" KEY="Macintosh HD/:Users/:me/:Music/:b.mp3"/></ENTRY>
    <ENTRY><PRIMARYKEY TYPE="STEM" KEY="Macintosh HD/:Users/:me/:Music/:stem.mp3"/></ENTRY>
    <ENTRY><PRIMARYKEY TYPE="TRACK" KEY="no separator"/></ENTRY>
    <ENTRY><PRIMARYKEY TYPE="TRACK" KEY="Macintosh HD/:Users/:me/:Music/:a.mp3"/></ENTRY>
  </PLAYLIST></NODE>
</SUBNODES></NODE></PLAYLISTS>
)";
    XmlLibrary library;
    EXPECT_EQ(library.read("collection.nml", collection + "</NML>"),
              (std::vector<std::string>{"/Users/me/Music/a.mp3", "/Users/me/Music/b.mp3"}));
    EXPECT_EQ(library.read("playlists.nml", collection + playlists + "</NML>"),
              (std::vector<std::string>{"/Users/me/Music/b.mp3", "/Users/me/Music/a.mp3"}));
}

// A parse error ends the reading, but the tracks found up to that point remain. Nothing after the
// error is picked up, even where the text looks sound again, as with b.mp3 behind the mismatched
// tag.
TEST(XMLPlaylist, BrokenDocumentsKeepWhatCameBefore) {
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> expected;
    };
    // The element holding the undeclared entity is lost as a whole, not returned with a gap in its
    // name. Character references do work: &#233; is U+00E9, expected as the UTF-8 bytes C3 A9. The
    // UTF-16 document begins with its byte order mark, and its root "a" shows that song elements
    // do not need a VirtualFolder around them.
    const Case cases[] = {
        {"cut off", "<VirtualFolder><song path=\"/a.mp3\"/><song path=\"/b.mp3\"/><song pa", {"/a.mp3", "/b.mp3"}},
        {"mismatched tag", "<VirtualFolder><song path=\"/a.mp3\"/></Other><song path=\"/b.mp3\"/>", {"/a.mp3"}},
        {"undeclared entity", "<VirtualFolder><song path=\"/a.mp3\"/><song path=\"/&nope;.mp3\"/></VirtualFolder>", {"/a.mp3"}},
        {"not XML", "\x01\x02 binary", {}},
        {"empty", "", {}},
        {"predefined entities are fine", "<VirtualFolder><song path=\"/R&amp;B &#233;.mp3\"/></VirtualFolder>",
         {"/R&B \xC3\xA9.mp3"}},
        {"UTF-16 document", utf16le("\xFF\xFE", "<a><song path=\"/u.mp3\"/></a>"), {"/u.mp3"}},
    };
    for (const Case& c : cases) {
        XmlLibrary library;
        EXPECT_EQ(library.read("list.vdjfolder", c.document), c.expected) << c.name;
    }
}

TEST(XMLPlaylist, EntityDeclarationsAreNeverExpanded) {
    Fixtures::TempDir dir;
    // The content looks like a track path on purpose: if the external entity were read, this path
    // would appear among the entries and fail the test.
    PlaylistFiles::write(dir.path() / "secret.txt", "/secret/track.mp3");
    const std::string outside = "file://" + (dir.path() / "secret.txt").string();
    std::string laughs = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each level names the one before it ten times: lol1 is ten times "lol", lol2 a hundred times,
    // and lol9 would come to 10^9 copies, about 3 GB of text. The document itself stays small.
    for (int level = 1; level <= 9; ++level) {
        std::string previous = level == 1 ? "lol" : "lol" + std::to_string(level - 1);
        std::string value;
        for (int i = 0; i < 10; ++i) value += "&" + previous + ";";
        laughs += "<!ENTITY lol" + std::to_string(level) + " \"" + value + "\">";
    }
    laughs += "]>";
    const std::string documents[] = {
        "<!DOCTYPE p [<!ENTITY e SYSTEM \"" + outside + "\">]><playlist><trackList><location>&e;</location></trackList></playlist>",
        laughs + "<playlist><trackList><location>/x/&lol9;.mp3</location></trackList></playlist>",
        "<!DOCTYPE p SYSTEM \"" + outside + "\"><playlist><trackList><location>/a.mp3</location></trackList></playlist>",
    };
    XmlLibrary library;
    EXPECT_EQ(library.read("outside.xspf", documents[0]), std::vector<std::string>{});
    EXPECT_EQ(library.read("laughs.xspf", documents[1]), std::vector<std::string>{});
    // An external DTD is not fetched; the document itself still reads.
    EXPECT_EQ(library.read("dtd.xspf", documents[2]), std::vector<std::string>{"/a.mp3"});
}

// A document is read in the encoding its declaration names, as a text playlist in that
// encoding would be; one that names an encoding nobody knows says so.
TEST(XMLPlaylist, DocumentsInTheEncodingTheyDeclare) {
    using Failure = PlaylistReader::Reading::Failure;
    // Inserts the location byte for byte, so the caller supplies it already in the named encoding.
    // Everything around it is ASCII, which has the same bytes in the encodings tried here.
    const auto xspf = [](const char* encoding, std::string_view location) {
        return std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
               "\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n<track><location>" +
               std::string(location) + "</location><title>T</title></track>\n</trackList></playlist>\n";
    };
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> expected;  // relative to the playlist's folder
        Failure failure = Failure::none;
    };
    // The byte 0x85 tells two close encodings apart: in windows-1252 it is the ellipsis U+2026 (E2
    // 80 A6), in ISO-8859-1 the control character U+0085 (C2 85). Byte 0x81 has no character in
    // windows-1252 and comes through as U+0081 rather than ending the document.
    const Case cases[] = {
        {"windows-1252", xspf("windows-1252", "Don\x92t \x93Stop\x94 caf\xE9 \x81.mp3"),
         {"Don\xE2\x80\x99t \xE2\x80\x9CStop\xE2\x80\x9D caf\xC3\xA9 \xC2\x81.mp3"}},
        {"cp1252 alias", xspf("cp1252", "Wait\x85.mp3"), {"Wait\xE2\x80\xA6.mp3"}},
        {"ISO-8859-1", xspf("ISO-8859-1", "caf\xE9 \x85.mp3"), {"caf\xC3\xA9 \xC2\x85.mp3"}},
        {"windows-1251", xspf("windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2.mp3"),
         {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.mp3"}},
        {"Shift_JIS", xspf("Shift_JIS", "\x93\x8C\x8B\x9E.mp3"), {"\xE6\x9D\xB1\xE4\xBA\xAC.mp3"}},
        {"unknown", xspf("x-klingon", "a.mp3"), {}, Failure::unknownEncoding},
    };
    for (const Case& c : cases) {
        Fixtures::TempDir dir;
        PlaylistFiles::write(dir.path() / "list.xspf", c.document);
        const PlaylistReader::Reading reading = PlaylistReader::read(PlaylistFiles::fileUrl(dir.path() / "list.xspf"));
        std::vector<std::string> expected;
        for (const std::string& name : c.expected) expected.push_back((dir.path() / name).string());
        EXPECT_EQ(paths(reading.entries), expected) << c.name;
        EXPECT_EQ(reading.failure, c.failure) << c.name;
        // The encoding's name is reported only when it is unknown; a document that could be
        // decoded leaves the field empty.
        EXPECT_EQ(reading.encoding, c.failure == Failure::unknownEncoding ? "x-klingon" : "") << c.name;
    }

    // A library in a single-byte encoding, entities and attributes included.
    XmlLibrary library;
    // In windows-1250 the bytes 9A, 8A and E8 are U+0161, U+0160 and U+010D. The folder and the
    // file name come from separate attributes and are decoded before they are joined.
    EXPECT_EQ(library.read("cp1250.nml", "<?xml version=\"1.0\" encoding=\"windows-1250\"?><NML><COLLECTION>"
                                         "<ENTRY><LOCATION DIR=\"/:M\x9A/:\" FILE=\"\x8A&amp;\xE8.mp3\" VOLUME=\"\"/></ENTRY>"
                                         "</COLLECTION></NML>"),
              std::vector<std::string>{"/M\xC5\xA1/\xC5\xA0&\xC4\x8D.mp3"});
}

// An XML file in a format of its own (a media library kept as a property list) is told from a
// playlist that names nothing.
TEST(XMLPlaylist, DocumentsOfAnotherFormatAreToldApart) {
    using Failure = PlaylistReader::Reading::Failure;
    struct Case {
        const char* name;
        std::string document;
        Failure failure;
    };
    // The property list does hold a file URL, but as the text of a string element, and it must not
    // turn into an entry. An empty list or library in a known format is no failure, and neither is
    // a file of zero bytes; only content that cannot be parsed counts as unreadable.
    const Case cases[] = {
        {"property-list library",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>Tracks</key><dict><key>1</key><dict>
<key>Location</key><string>file:///music/a.mp3</string></dict></dict>
<key>Playlists</key><array><dict><key>Name</key><string>Set</string></dict></array></dict></plist>)",
         Failure::otherFormat},
        {"other XML", "<html><body><p>song</p></body></html>", Failure::otherFormat},
        {"empty XSPF", R"(<playlist version="1" xmlns="http://xspf.org/ns/0/"><trackList/></playlist>)", Failure::none},
        {"empty library", "<DJ_PLAYLISTS><COLLECTION Entries=\"0\"/></DJ_PLAYLISTS>", Failure::none},
        {"empty file", "", Failure::none},
        {"not XML", "\x01\x02 binary", Failure::unreadable},
    };
    for (const Case& c : cases) {
        Fixtures::TempDir dir;
        PlaylistFiles::write(dir.path() / "library.xml", c.document);
        const PlaylistReader::Reading reading = PlaylistReader::read(PlaylistFiles::fileUrl(dir.path() / "library.xml"));
        // No case yields any track, so the failure value is all that distinguishes them.
        EXPECT_TRUE(reading.entries.empty()) << c.name;
        EXPECT_EQ(reading.failure, c.failure) << c.name;
    }
}
